/*
 * Gives the log's four accessibility hooks empty bodies, so that calling them does nothing.
 */
#include "log_accessible.h"

#include "log_document.h"
#include "log_text_edit.h"

void installLogAccessibility() { }

void logTextChanged(LogTextEdit *, int, const QString &, const QString &) { }

void logTextReset(LogTextEdit *) { }

void logCursorChanged(LogTextEdit *, const LogDocument &) { }
