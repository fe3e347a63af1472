#pragma once

#include "ir_table.h"
#include "link_session.h"

#include <functional>

// How a transfer of the IR code table ended.
enum class TransferResult {
    Done,
    ReceiveError, // the table's reply was not 82 bytes
    WriteError,   // an entry's reply was not 2 bytes
    Stopped,      // the front end is closing; nothing more after the read
};

// Reads the switch's table (frame 0A, 82-byte reply) into entries 0 to 79.
// The table changes only when the whole reply came.
TransferResult ReadIrTable(LinkSession &link, IrTable &table);

// Called before each entry with the number of entries written so far; false
// stops the write-back there (Stopped), between two entries.
using BeforeEntry = std::function<bool(int written)>;

// Writes entries 0 to 79 back, one 09 frame each, stopping at the first
// reply of the wrong length. It runs to its end even when the front end is
// closing: the switch must never keep a half-written table. Only the front
// end's own choice, through beforeEntry, ends it early.
TransferResult WriteIrTable(LinkSession &link, const IrTable &table,
                            const BeforeEntry &beforeEntry = nullptr);
