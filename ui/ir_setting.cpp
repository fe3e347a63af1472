/*
 * Runs one round of read, edit and write with the switch, stopping at the first step that fails or
 * is cancelled.
 */
#include "ir_setting.h"

#include "code_table_dialog.h"
#include "ir_transfer.h"
#include "shell.h"

void RunIrSetting(LinkSession &link, IrTable &table, CodeTableDialog &dialog)
{
    switch (ReadIrTable(link, table)) {
    case TransferResult::Done:
        break;
    case TransferResult::ReceiveError:
        ShowError(QStringLiteral("Error on receive!"));
        return;
    // Other results end the round without a box.
    default:
        return;
    }
    dialog.ShowValues();
    if (dialog.ShowModal() != QDialog::Accepted) {
        return;
    }
    // "Store Data" has already checked the fields and put them into the dialog's table.
    if (WriteIrTable(link, table) == TransferResult::Done) {
        ShowInfo(QStringLiteral("Done"));
    } else {
        ShowError(QStringLiteral("Error on write!"));
    }
}
