#include "settings_file.h"

#include <QFile>

namespace {

// The Windows reader fills a 2048-byte buffer, one byte of which is the
// terminating zero.
constexpr qsizetype MaxValueLength = 2047;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArray trimmed(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Only ASCII letters fold: the names are bytes in no known code page.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a.at(i)) != asciiLower(b.at(i))) {
            return false;
        }
    }
    return true;
}

QByteArray withoutEnclosingQuotes(const QByteArray &value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front()) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

QByteArray finishedValue(const QByteArray &rawValue)
{
    QByteArray value = withoutEnclosingQuotes(trimmed(rawValue));
    // The value is a C string to Windows and ends at a zero byte; a zero
    // byte left inside would silently shorten the port name at the open.
    const qsizetype zero = value.indexOf('\0');
    if (zero >= 0) {
        value.truncate(zero);
    }
    value.truncate(MaxValueLength);
    return value;
}

} // namespace

QByteArray ReadProfileString(const QString &filePath, const QByteArray &section,
                             const QByteArray &key, const QByteArray &defaultValue)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        return defaultValue;
    }

    bool firstLine = true;
    bool inWantedSection = false;
    bool wantedSectionSeen = false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.isEmpty()) {
            break; // a read error: nothing more will come
        }
        // Editors on Windows like to start UTF-8 files with a byte order mark;
        // left in place it would hide a section header on the first line.
        if (firstLine && line.startsWith("\xEF\xBB\xBF")) {
            line.remove(0, 3);
        }
        firstLine = false;

        line = trimmed(line);
        if (line.isEmpty() || line.startsWith(';')) {
            continue;
        }

        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close > 0) {
                // Only the first section of that name is searched.
                if (wantedSectionSeen) {
                    return defaultValue;
                }
                inWantedSection = sameName(trimmed(line.mid(1, close - 1)), section);
                wantedSectionSeen = inWantedSection;
                continue;
            }
        }

        if (!inWantedSection) {
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            continue;
        }
        if (sameName(trimmed(line.left(equals)), key)) {
            return finishedValue(line.mid(equals + 1));
        }
    }
    return defaultValue;
}
