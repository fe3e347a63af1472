#include "field_value.h"

#include "str_to_int.h"

QString NormalizeFieldText(const QString &text)
{
    // Only a to z: a general upper-casing would turn other letters into
    // ASCII ones (the long s into "S", the dotless i into "I").
    QString result = QString::fromStdString(StripControlAndBlanks(text.toStdString()));
    for (QChar &c : result) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z') {
            c = QChar(c.unicode() - u'a' + u'A');
        }
    }
    return result;
}

int ParseFieldValue(const QString &text)
{
    const std::optional<std::int32_t> value = StrToInt(NormalizeFieldText(text).toStdString());
    if (!value || *value < 0 || *value > 255) {
        return -1;
    }
    return *value;
}
