/*
 * Moves what the serial port has received into a shared buffer and renders it as text for the
 * caller. PollPort asks for the waiting count first, then reads, stores and renders; a port
 * failure goes to NotePortFailure, an exception to ShowError.
 */
#include "polling.h"

#include "hex_byte.h"
#include "port_connection.h"
#include "shell.h"

#include <cstring>
#include <exception>

unsigned char RxBuffer[RxBufferSize] = {};
std::uint32_t RxCount = 0;
bool PollEnabled = true;

void ClearRxState()
{
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    RxCount = 0;
}

void RenderByte(QString &text, unsigned char byte, bool HexAll)
{
    if (byte == 0x0D) {
        text += QLatin1String("<CR>");
    } else if (byte == 0x0A) {
        // CR and LF keep their tags even with HexAll set.
        text += QLatin1String("<LF>");
    } else if (!HexAll && byte >= 0x20 && byte <= 0x7E) {
        text += QLatin1Char(char(byte));
    } else {
        text += HexByte(byte);
        text += QLatin1Char(' ');
    }
}

void PollPort(QString &RxText, bool HexAll)
{
    try {
        std::uint32_t waiting = 0;
        if (!serial::ClearCommError(ComHandle, &waiting)) {
            NotePortFailure();
            return;
        }
        // Runs before the empty check, so an idle poll takes these 10 ms too.
        serial::Sleep(10);
        if (waiting == 0) {
            return;
        }
        unsigned char received[RxCapacity];
        std::uint32_t n = 0;
        if (!serial::ReadFile(ComHandle, received, RxCapacity, &n)) {
            NotePortFailure();
            return;
        }
        if (n > RxCapacity) {
            return;
        }
        // A chunk that does not fit restarts the buffer: 990 bytes held and 20 received leave
        // RxCount at 20.
        if (RxCount + n > RxCapacity) {
            RxCount = 0;
        }
        std::memcpy(RxBuffer + RxCount, received, n);
        RxCount += n;
        for (std::uint32_t i = 0; i < n; ++i) {
            RenderByte(RxText, received[i], HexAll);
        }
    } catch (const std::exception &error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}
