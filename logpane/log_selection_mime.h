#pragma once

#include "log_position.h"

#include <QMimeData>
#include <QPointer>

class LogDocument;

// The log pane's selection offered to other programs: X11's primary
// selection, or text dragged out. Its text is taken only when asked for, so
// selecting a million lines costs nothing until someone pastes them, or just
// before an edit would change it: what was offered never changes, also when
// a program fetches a dragged text only after the drop.
class LogSelectionMimeData : public QMimeData
{
public:
    LogSelectionMimeData(const LogDocument *document, LogPosition from, LogPosition to);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    // Takes the text before an edit that would change it.
    void freezeBefore(LogPosition from, LogPosition to);
    QString offeredText() const;

    QPointer<const LogDocument> m_document;
    QString m_text;
    bool m_frozen = false;
    // Counted from the bottom, the lines stay put as lines are logged above.
    int m_fromBottom;
    int m_fromColumn;
    int m_toBottom;
    int m_toColumn;
};
