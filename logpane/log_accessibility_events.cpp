#include "log_accessibility_events.h"

#include "log_document.h"

#include <QAccessible>

#include <algorithm>

LogAccessibilityEvents::LogAccessibilityEvents(QObject *pane, const LogDocument &document)
    : m_pane(pane)
    , m_document(document)
{ }

void LogAccessibilityEvents::textChanged(int offset, const QString &removed,
                                         const QString &inserted)
{
    if (!QAccessible::isActive()) {
        return;
    }
    sendChange(offset, removed, inserted);
    tellCursor(false);
}

void LogAccessibilityEvents::textReset()
{
    if (!QAccessible::isActive()) {
        return;
    }
    // As Qt's text boxes do: the old text goes, told by its length only, as
    // it is no longer there; the new one comes; the caret is told again.
    const QString removed(m_characters, QLatin1Char(' '));
    sendChange(0, removed, m_document.characterCount() > 0 ? m_document.toPlainText() : QString());
    m_caret = -1;
    tellCursor(true);
}

void LogAccessibilityEvents::cursorChanged()
{
    if (!QAccessible::isActive()) {
        return;
    }
    tellCursor(true);
}

void LogAccessibilityEvents::sendChange(int offset, const QString &removed,
                                        const QString &inserted) const
{
    if (removed.isEmpty() && inserted.isEmpty()) {
        return;
    }
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(m_pane, offset, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(m_pane, offset, removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(m_pane, offset, removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

// Tells of the caret and the selection where they moved, also when text
// changed before them, as Qt's text boxes do. While an edit is still under
// way (settled false), a selection may have followed the text at one end
// only; of the selection, only its going is sure then, and the document
// tells of its cursor once the edit is done.
void LogAccessibilityEvents::tellCursor(bool settled)
{
    m_characters = m_document.characterCount();
    const int caret = m_document.offsetOf(m_document.cursor());
    const int anchor = m_document.offsetOf(m_document.anchor());
    const std::pair<int, int> selection =
        caret != anchor ? std::pair<int, int> {anchor, caret} : NoSelection;
    if (caret != m_caret) {
        m_caret = caret;
        QAccessibleTextCursorEvent event(m_pane, caret);
        QAccessible::updateAccessibility(&event);
    }
    const bool changed =
        settled ? selection != m_selection : m_selection != NoSelection && selection == NoSelection;
    if (changed) {
        m_selection = selection;
        QAccessibleTextSelectionEvent event(m_pane, std::min(caret, anchor),
                                            std::max(caret, anchor));
        event.setCursorPosition(caret);
        QAccessible::updateAccessibility(&event);
    }
}
