#include "ir_transfer.h"

#include "command_queue.h"
#include "ir_table.h"
#include "polling.h"
#include "shell.h"
#include "tform2.h"
#include "transaction.h"

#include <cstring>

namespace {
constexpr char ReadTableCommand = 0x0A;
constexpr char WriteEntryCommand = 0x09;
constexpr std::uint8_t ReadReplyLength = 82;
constexpr std::uint8_t WriteReplyLength = 2;
constexpr int FirstEntryAddress = 8;
} // namespace

void Setting1Click(LinkConsole &console, TForm2 &dialog)
{
    bool writeError = false;
    Transact(console, QByteArray(1, ReadTableCommand), ReadReplyLength);
    // Only the count decides: a reply completed just after the deadline is still the table.
    // The program is closing: nothing more after this transaction.
    if (SwitchCommandsStopping()) {
        return;
    }
    if (RxCount != ReadReplyLength) {
        ShowError(QStringLiteral("Error on receive!"));
        return;
    }
    std::memcpy(IRTable, RxBuffer, IRTableEntries);
    dialog.ShowValues();
    if (dialog.ShowModal() != mrOk) {
        return;
    }
    for (int i = 0; i < IRTableEntries; ++i) {
        QByteArray frame;
        frame.append(WriteEntryCommand);
        frame.append(char(i + FirstEntryAddress));
        frame.append(char(IRTable[i]));
        Transact(console, frame, WriteReplyLength);
        if (SwitchCommandsStopping()) {
            return;
        }
        if (RxCount != WriteReplyLength) {
            writeError = true;
            break;
        }
    }
    if (writeError) {
        ShowError(QStringLiteral("Error on write!"));
    } else {
        ShowInfo(QStringLiteral("Done"));
    }
}
