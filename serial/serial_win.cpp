#include "local_port.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <set>

namespace serial {

namespace {

static_assert(sizeof(DCB) == DcbLength, "the layer's DCB length is the Win32 one");
static_assert(sizeof(DCB) <= sizeof(Dcb::native), "DCB must fit in Dcb::native");

// Kept by the layer: whatever runs between a failure and the caller's look at
// the code (painting, a message box) may overwrite the thread's own.
thread_local std::uint32_t lastError = 0;

bool failWith(DWORD code)
{
    lastError = code;
    return false;
}

bool failed()
{
    return failWith(::GetLastError());
}

HANDLE native(Handle h)
{
    return reinterpret_cast<HANDLE>(h);
}

DWORD escapeCode(Escape function)
{
    switch (function) {
    case Escape::SetDtr:
        return SETDTR;
    case Escape::SetRts:
        return SETRTS;
    case Escape::ClrRts:
        return CLRRTS;
    case Escape::ClrDtr:
        return CLRDTR;
    }
    return 0;
}

// A DCB inherited from an earlier program (or `mode`) can carry XON/XOFF,
// which eats the switch's 0x11 and 0x13 bytes and stalls writes after a lone
// 0x13, or hardware flow control, which holds writes until a line the switch
// never raises. The line is made raw, as the POSIX backend makes its tty.
void makeRaw(DCB &state)
{
    state.fBinary = TRUE;
    state.fParity = FALSE;
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    // DTR and RTS stay raised and are moved only by EscapeCommFunction.
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    state.fDsrSensitivity = FALSE;
    state.fTXContinueOnXoff = TRUE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    state.fAbortOnError = FALSE;
}

class WinBackend : public Backend
{
public:
    Handle CreateFileA(const std::string &name) override
    {
        const HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            failed();
            return InvalidHandle;
        }
        const Handle port = reinterpret_cast<Handle>(h);
        std::lock_guard<std::mutex> lock(mutex);
        openPorts.insert(port);
        return port;
    }

    bool GetCommState(Handle h, Dcb &dcb) override
    {
        if (!usable(h)) {
            return false;
        }
        if (dcb.DCBlength != DcbLength) {
            return failWith(ERROR_INVALID_PARAMETER);
        }
        DCB state;
        std::memset(&state, 0, sizeof state);
        state.DCBlength = dcb.DCBlength;
        if (!::GetCommState(native(h), &state)) {
            return failed();
        }
        dcb.BaudRate = state.BaudRate;
        dcb.ByteSize = state.ByteSize;
        dcb.Parity = state.Parity;
        dcb.StopBits = state.StopBits;
        std::memcpy(dcb.native, &state, sizeof state);
        return true;
    }

    bool SetCommState(Handle h, const Dcb &dcb) override
    {
        if (!usable(h)) {
            return false;
        }
        if (dcb.DCBlength != DcbLength) {
            return failWith(ERROR_INVALID_PARAMETER);
        }
        DCB state;
        std::memcpy(&state, dcb.native, sizeof state);
        state.DCBlength = dcb.DCBlength;
        state.BaudRate = dcb.BaudRate;
        state.ByteSize = dcb.ByteSize;
        state.Parity = dcb.Parity;
        state.StopBits = dcb.StopBits;
        makeRaw(state);
        if (!::SetCommState(native(h), &state)) {
            return failed();
        }
        return true;
    }

    bool EscapeCommFunction(Handle h, Escape function) override
    {
        if (!usable(h)) {
            return false;
        }
        if (!::EscapeCommFunction(native(h), escapeCode(function))) {
            return failed();
        }
        return true;
    }

    bool GetCommTimeouts(Handle h, CommTimeouts &timeouts) override
    {
        if (!usable(h)) {
            return false;
        }
        COMMTIMEOUTS t {};
        if (!::GetCommTimeouts(native(h), &t)) {
            return failed();
        }
        timeouts.ReadIntervalTimeout = t.ReadIntervalTimeout;
        timeouts.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
        timeouts.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
        timeouts.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
        timeouts.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
        return true;
    }

    bool SetCommTimeouts(Handle h, const CommTimeouts &timeouts) override
    {
        if (!usable(h)) {
            return false;
        }
        COMMTIMEOUTS t {};
        t.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
        t.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
        t.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
        t.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
        t.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
        if (!::SetCommTimeouts(native(h), &t)) {
            return failed();
        }
        return true;
    }

    bool ClearCommError(Handle h, std::uint32_t *inQueue) override
    {
        if (!usable(h)) {
            return false;
        }
        DWORD errors = 0;
        COMSTAT status {};
        if (!::ClearCommError(native(h), &errors, &status)) {
            return failed();
        }
        if (inQueue) {
            *inQueue = status.cbInQue;
        }
        return true;
    }

    bool ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read) override
    {
        if (read) {
            *read = 0;
        }
        if (!usable(h)) {
            return false;
        }
        DWORD got = 0;
        const BOOL ok = ::ReadFile(native(h), buffer, count, &got, nullptr);
        if (read) {
            *read = got;
        }
        return ok ? true : failed();
    }

    bool WriteFile(Handle h, const void *data, std::uint32_t count, std::uint32_t *written) override
    {
        if (written) {
            *written = 0;
        }
        if (!usable(h)) {
            return false;
        }
        DWORD done = 0;
        const BOOL ok = ::WriteFile(native(h), data, count, &done, nullptr);
        if (written) {
            *written = done;
        }
        return ok ? true : failed();
    }

    bool CloseHandle(Handle h) override
    {
        {
            // Forgotten before the value is free for the system to reuse.
            std::lock_guard<std::mutex> lock(mutex);
            if (openPorts.erase(h) == 0) {
                return failWith(ERROR_INVALID_HANDLE);
            }
        }
        if (!::CloseHandle(native(h))) {
            // Still open, so a later close may succeed.
            const DWORD error = ::GetLastError();
            std::lock_guard<std::mutex> lock(mutex);
            openPorts.insert(h);
            return failWith(error);
        }
        return true;
    }

    std::uint32_t GetLastError() override { return lastError; }

private:
    // Only handles this backend opened and has not closed are used. (HANDLE)-1
    // is also the current process's pseudo-handle, 0 is "no port", and
    // Windows hands a closed handle's value out again: a call on any other
    // value would reach whatever it names now.
    bool usable(Handle h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (openPorts.count(h) == 0) {
            return failWith(ERROR_INVALID_HANDLE);
        }
        return true;
    }

    std::mutex mutex;
    std::set<Handle> openPorts;
};

} // namespace

Backend &localPortBackend()
{
    static WinBackend backend;
    return backend;
}

std::string SystemMessage(std::uint32_t code)
{
    char text[512];
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, text, sizeof text, nullptr);
    return std::string(text, length);
}

bool IsVanishedLocalPortError(std::uint32_t code)
{
    switch (code) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
        return true;
    default:
        return false;
    }
}

} // namespace serial
