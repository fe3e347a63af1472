/*
 * Hands out a selection's text when it is asked for, turning the stored distances from the bottom
 * back into line numbers by the document's current line count.
 */
#include "log_selection_mime.h"

#include "log_document.h"

LogSelectionMimeData::LogSelectionMimeData(const LogDocument *document, LogPosition from,
                                           LogPosition to)
    : m_document(document)
    , m_fromBottom(document->lineCount() - 1 - from.line)
    , m_fromColumn(from.column)
    , m_toBottom(document->lineCount() - 1 - to.line)
    , m_toColumn(to.column)
{ }

QStringList LogSelectionMimeData::formats() const
{
    return {QStringLiteral("text/plain")};
}

bool LogSelectionMimeData::hasFormat(const QString &mimeType) const
{
    return mimeType == QLatin1String("text/plain");
}

QVariant LogSelectionMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    // The document may have been destroyed since, which clears the pointer.
    if (mimeType != QLatin1String("text/plain") || !m_document) {
        return QMimeData::retrieveData(mimeType, type);
    }
    const int last = m_document->lineCount() - 1;
    const QString text =
        m_document->text({last - m_fromBottom, m_fromColumn}, {last - m_toBottom, m_toColumn});
    return type.id() == QMetaType::QByteArray ? QVariant(text.toUtf8()) : QVariant(text);
}
