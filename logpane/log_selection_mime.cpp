/*
 * Serves a stretch of the document as plain text, read from the document on demand until an edit
 * reaches it. Both ends are kept as distances from the bottom line. freezeBefore, connected to
 * aboutToChange, copies the text once and then stops listening, and offeredText picks between that
 * copy and the live document.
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
{
    connect(document, &LogDocument::aboutToChange, this, &LogSelectionMimeData::freezeBefore);
}

// Lines edited above the text leave it as it is; lines logged above it are
// no edit.
void LogSelectionMimeData::freezeBefore(LogPosition, LogPosition to)
{
    if (!m_frozen && to.line >= m_document->lineCount() - 1 - m_fromBottom) {
        m_text = offeredText();
        m_frozen = true;
        disconnect(m_document, nullptr, this, nullptr);
    }
}

QString LogSelectionMimeData::offeredText() const
{
    if (m_frozen || !m_document) {
        return m_text;
    }
    const int last = m_document->lineCount() - 1;
    return m_document->text({last - m_fromBottom, m_fromColumn}, {last - m_toBottom, m_toColumn});
}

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
    if (mimeType != QLatin1String("text/plain") || (!m_document && !m_frozen)) {
        return QMimeData::retrieveData(mimeType, type);
    }
    const QString text = offeredText();
    return type.id() == QMetaType::QByteArray ? QVariant(text.toUtf8()) : QVariant(text);
}
