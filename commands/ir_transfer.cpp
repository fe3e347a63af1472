/*
 * Moves the IR code table over the link, as one long reply when reading and as one frame per entry
 * when writing. Both directions judge success by the number of bytes received, not by what
 * Transact returns.
 */
#include "ir_transfer.h"

#include <algorithm>

namespace {
constexpr std::uint8_t ReadTableCommand = 0x0A;
constexpr std::uint8_t WriteEntryCommand = 0x09;
constexpr std::uint8_t ReadReplyLength = 82;
constexpr std::uint8_t WriteReplyLength = 2;
// Entry 0 is written to address 8 and entry 79 to address 87.
constexpr int FirstEntryAddress = 8;
} // namespace

TransferResult ReadIrTable(LinkSession &link, IrTable &table)
{
    link.Transact({ReadTableCommand}, ReadReplyLength);
    // Checked before the count, so even a full reply is discarded when stopping.
    if (link.Commands().Stopping()) {
        return TransferResult::Stopped;
    }
    // Only the count decides: a reply completed just after the deadline is still the table.
    if (link.RxCount() != ReadReplyLength) {
        return TransferResult::ReceiveError;
    }
    // Copies the first 80 of the 82 bytes; entry 80 keeps the caller's value.
    std::copy(link.RxBuffer(), link.RxBuffer() + IRTableEntries, table.begin());
    return TransferResult::Done;
}

TransferResult WriteIrTable(LinkSession &link, const IrTable &table, const BeforeEntry &beforeEntry)
{
    for (int i = 0; i < IRTableEntries; ++i) {
        if (beforeEntry && !beforeEntry(i)) {
            return TransferResult::Stopped;
        }
        link.Transact({WriteEntryCommand, std::uint8_t(i + FirstEntryAddress), table[i]},
                      WriteReplyLength);
        if (link.RxCount() != WriteReplyLength) {
            return TransferResult::WriteError;
        }
    }
    return TransferResult::Done;
}
