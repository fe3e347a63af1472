#pragma once

// The serial port calls the program relies on, under their Win32 names and
// with their Win32 contracts: exclusive open by name, line settings read then
// set, DTR and RTS, the interval and total read time-outs, the count of
// waiting input, blocking read and write, close, and the last error (its
// code and, beyond Win32, its text).
// One backend per platform implements them for local ports (serial_posix.cpp,
// serial_win.cpp); ports on the network, rfc2217://HOST:PORT and
// socket://HOST:PORT, have a backend of their own (network_backend.cpp).

#include <cstdint>
#include <string>

namespace serial {

// 0 means "no port"; the layer never hands it out. All bits set is the
// failed open (INVALID_HANDLE_VALUE).
using Handle = std::uintptr_t;
constexpr Handle NoHandle = 0;
constexpr Handle InvalidHandle = ~Handle(0);

constexpr std::uint32_t DcbLength = 28;
constexpr std::uint8_t NoParity = 0;
constexpr std::uint8_t TwoStopBits = 2;

struct Dcb
{
    std::uint32_t DCBlength = 0;
    std::uint32_t BaudRate = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    // The backend's own record as the port reported it, so that setting the
    // fields above leaves every other setting as it was.
    alignas(8) unsigned char native[128] = {};
};

struct CommTimeouts
{
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// EscapeCommFunction's SETDTR, SETRTS, CLRRTS, CLRDTR (the Win32 macro names
// would collide with <windows.h>).
enum class Escape { SetDtr, SetRts, ClrRts, ClrDtr };

// The calls as an object, so that whoever drives a port can be given another
// backend: tests watch the order of calls or inject a fault that a pty cannot
// produce.
class Backend
{
public:
    virtual ~Backend() = default;
    virtual Handle CreateFileA(const std::string &name) = 0;
    virtual bool GetCommState(Handle h, Dcb &dcb) = 0;
    virtual bool SetCommState(Handle h, const Dcb &dcb) = 0;
    virtual bool EscapeCommFunction(Handle h, Escape function) = 0;
    virtual bool GetCommTimeouts(Handle h, CommTimeouts &timeouts) = 0;
    virtual bool SetCommTimeouts(Handle h, const CommTimeouts &timeouts) = 0;
    virtual bool ClearCommError(Handle h, std::uint32_t *inQueue) = 0;
    virtual bool ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read) = 0;
    virtual bool WriteFile(Handle h, const void *data, std::uint32_t count,
                           std::uint32_t *written) = 0;
    virtual bool CloseHandle(Handle h) = 0;
    virtual std::uint32_t GetLastError() = 0;
    // The text of the calling thread's last failure, taken when it happened
    // (a server's last words are not known later), untrimmed. The system's
    // message for the code unless the backend has codes of its own.
    virtual std::string LastErrorText();
    // Bytes the port received since it was opened but could not keep for a
    // reader (its buffer overran). Only ports on the network count them.
    virtual std::uint64_t DroppedInput(Handle) { return 0; }
};

// The backend of every port (port_router.cpp): a name with a scheme
// ("xxx://") and its handles go to the network backend, any other to the
// platform's.
Backend &nativeBackend();

// The system's message for one of its error codes (strerror, FormatMessageA),
// untrimmed; empty when there is none.
std::string SystemMessage(std::uint32_t code);

// True for the codes a port reports once it has gone away (a USB adapter
// pulled, the other side of a pty closed, a network connection that ended).
bool IsVanishedPortError(std::uint32_t code);

// A pause of the calling thread.
void Sleep(unsigned milliseconds);

} // namespace serial
