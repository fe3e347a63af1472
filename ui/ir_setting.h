#pragma once

#include "ir_table.h"
#include "link_session.h"

class CodeTableDialog;

// "IR Setting": reads the switch's IR code table, lets the user edit it in
// the dialog and, when the dialog is accepted, writes it back entry by entry,
// ending with the "Done" or "Error on write!" box.
void RunIrSetting(LinkSession &link, IrTable &table, CodeTableDialog &dialog);
