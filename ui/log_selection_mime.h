#pragma once

#include "log_position.h"

#include <QMimeData>
#include <QPointer>

class LogDocument;

// The log pane's selection offered to other programs: X11's primary
// selection, or text dragged out. Its text is taken only when asked for, so
// selecting a million lines costs nothing until someone pastes them.
class LogSelectionMimeData : public QMimeData
{
public:
    LogSelectionMimeData(const LogDocument *document, LogPosition from, LogPosition to);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QPointer<const LogDocument> m_document;
    // Counted from the bottom, the lines stay put as lines are logged above.
    int m_fromBottom;
    int m_fromColumn;
    int m_toBottom;
    int m_toColumn;
};
