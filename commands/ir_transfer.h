#pragma once

#include "link_console.h"

class TForm2;

// "IR Setting": reads the switch's IR code table, lets the user edit it in
// the dialog and, when the dialog is accepted, writes it back entry by entry.
void Setting1Click(LinkConsole &console, TForm2 &dialog);
