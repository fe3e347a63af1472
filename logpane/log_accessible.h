#pragma once

#include <QString>

class LogDocument;
class LogTextEdit;

// Screen readers see the log pane as an editable multi-line text, as they
// see Qt's own text boxes; these tell them what changed.
void installLogAccessibility();
void logTextChanged(LogTextEdit *pane, int offset, const QString &removed, const QString &inserted);
void logTextReset(LogTextEdit *pane);
void logCursorChanged(LogTextEdit *pane, const LogDocument &document);
