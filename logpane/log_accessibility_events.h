#pragma once

#include <QString>

#include <utility>

class LogDocument;
class QObject;

// Tells screen readers what changed in a pane's text, caret and selection,
// as Qt's text boxes do, and remembers what they were last told of the
// caret and the selection, so that they hear of a change only.
class LogAccessibilityEvents
{
public:
    LogAccessibilityEvents(QObject *pane, const LogDocument &document);

    void textChanged(int offset, const QString &removed, const QString &inserted);
    void textReset();
    void cursorChanged();

private:
    static constexpr std::pair<int, int> NoSelection {-1, -1};

    void sendChange(int offset, const QString &removed, const QString &inserted) const;
    void tellCursor(bool settled);

    QObject *m_pane;
    const LogDocument &m_document;
    int m_caret = -1;
    std::pair<int, int> m_selection = NoSelection; // anchor and caret
    int m_characters = 0;
};
