#include "ir_setting.h"

#include "ir_transfer.h"
#include "shell.h"
#include "tform2.h"

void RunIrSetting(LinkSession &link, IrTable &table, TForm2 &dialog)
{
    switch (ReadIrTable(link, table)) {
    case TransferResult::Done:
        break;
    case TransferResult::ReceiveError:
        ShowError(QStringLiteral("Error on receive!"));
        return;
    default:
        return;
    }
    dialog.ShowValues();
    if (dialog.ShowModal() != mrOk) {
        return;
    }
    if (WriteIrTable(link, table) == TransferResult::Done) {
        ShowInfo(QStringLiteral("Done"));
    } else {
        ShowError(QStringLiteral("Error on write!"));
    }
}
