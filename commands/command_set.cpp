/*
 * Holds the fixed frames of the switch's simple commands and runs the dialog that sets an IR
 * value. Each table row ties a menu item's object name to its frame and reply length. The dialog's
 * text is stripped, converted by StrToInt and sent through Transact; a cancelled dialog or an
 * invalid number sends nothing.
 */
#include "command_set.h"

#include "shell.h"
#include "str_to_int.h"
#include "transaction.h"

#include <QInputDialog>
#include <QLineEdit>

const std::vector<SingleCommand> &SingleCommands()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<SingleCommand> commands = {
        {"posli1", QByteArray::fromHex("000102"), 5},
        {"Info1", QByteArray::fromHex("01"), 2},
        {"GetStatus1", QByteArray::fromHex("02"), 2},
        {"Input01", QByteArray::fromHex("0300"), 2},
        {"Input11", QByteArray::fromHex("0301"), 2},
        {"Input21", QByteArray::fromHex("0302"), 2},
        {"Input31", QByteArray::fromHex("0303"), 2},
        {"Input41", QByteArray::fromHex("0304"), 2},
        {"Input51", QByteArray::fromHex("0305"), 2},
        {"Input61", QByteArray::fromHex("0306"), 2},
        {"Input71", QByteArray::fromHex("0307"), 2},
        {"IRValueDetectEnable1", QByteArray::fromHex("04"), 2},
        {"IRValueDetectDisable1", QByteArray::fromHex("05"), 2},
        {"IRValueGet1", QByteArray::fromHex("07"), 3},
    };
    return commands;
}

void IRValueSet1Click(QWidget *parent, LinkConsole &console)
{
    QInputDialog prompt(parent);
    prompt.setInputMode(QInputDialog::TextInput);
    prompt.setWindowTitle(QStringLiteral("Enter IR Value"));
    prompt.setLabelText(QString());
    prompt.setTextValue(QString());
    // The length limit is set only if the dialog already has its line edit.
    if (QLineEdit *field = prompt.findChild<QLineEdit *>()) {
        field->setMaxLength(255);
    }
    if (prompt.exec() != QDialog::Accepted) {
        return;
    }
    const QString text = StripControlAndBlanks(prompt.textValue());
    const std::optional<std::int32_t> value = StrToInt(text);
    if (!value) {
        ShowDefaultError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        return;
    }
    QByteArray frame;
    frame.append(char(0x06));
    // Only the low byte is sent: 300 is 0x12C and goes out as 2C, -1 as FF.
    frame.append(char(std::uint32_t(*value) & 0xFF));
    Transact(console, frame, 3);
}
