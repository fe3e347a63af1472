/*
 * Asks for a line of text and turns it into a 32-bit integer, giving back nothing both for a
 * cancelled prompt and for text that does not parse.
 */
#include "ir_value_prompt.h"

#include "shell.h"
#include "str_to_int.h"

#include <QInputDialog>
#include <QLineEdit>

std::optional<std::int32_t> AskIrValue(QWidget *parent)
{
    QInputDialog prompt(parent);
    prompt.setInputMode(QInputDialog::TextInput);
    prompt.setWindowTitle(QStringLiteral("Enter IR Value"));
    prompt.setLabelText(QString());
    prompt.setTextValue(QString());
    // QInputDialog has no length limit of its own to set, so its line edit is looked up.
    if (QLineEdit *field = prompt.findChild<QLineEdit *>()) {
        field->setMaxLength(255);
    }
    if (prompt.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const std::string text = StripControlAndBlanks(prompt.textValue().toStdString());
    const std::optional<std::int32_t> value = StrToInt(text);
    // The box quotes the text as stripped, not as typed.
    if (!value) {
        ShowDefaultError(
            QStringLiteral("'%1' is not a valid integer value").arg(QString::fromStdString(text)));
    }
    return value;
}
