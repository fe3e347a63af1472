/*
 * Puts the network and local backends behind one Backend, so callers of nativeBackend need not
 * know which kind of port they hold. CreateFileA chooses by name; later calls choose by handle, so
 * no table of open ports is kept here. Both choices pass through use, which notes the backend for
 * the current thread before the call is made, and GetLastError and LastErrorText then ask that
 * backend.
 */
#include "local_port.h"
#include "network_backend.h"
#include "network_error.h"
#include "port_address.h"
#include "tcp_socket.h"

namespace serial {

namespace {

// Sends each call to the backend that owns the port: a name with a scheme
// and the handles it gave out to the network backend, everything else to
// the platform's. The last error is the one of the backend called last.
class PortRouter : public Backend
{
public:
    Handle CreateFileA(const std::string &name) override
    {
        return use(HasPortScheme(name) ? networkBackend() : localPortBackend()).CreateFileA(name);
    }
    bool GetCommState(Handle h, Dcb &dcb) override { return owner(h).GetCommState(h, dcb); }
    bool SetCommState(Handle h, const Dcb &dcb) override { return owner(h).SetCommState(h, dcb); }
    bool EscapeCommFunction(Handle h, Escape function) override
    {
        return owner(h).EscapeCommFunction(h, function);
    }
    bool GetCommTimeouts(Handle h, CommTimeouts &timeouts) override
    {
        return owner(h).GetCommTimeouts(h, timeouts);
    }
    bool SetCommTimeouts(Handle h, const CommTimeouts &timeouts) override
    {
        return owner(h).SetCommTimeouts(h, timeouts);
    }
    bool ClearCommError(Handle h, std::uint32_t *inQueue) override
    {
        return owner(h).ClearCommError(h, inQueue);
    }
    bool ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read) override
    {
        return owner(h).ReadFile(h, buffer, count, read);
    }
    bool WriteFile(Handle h, const void *data, std::uint32_t count, std::uint32_t *written) override
    {
        return owner(h).WriteFile(h, data, count, written);
    }
    bool CloseHandle(Handle h) override { return owner(h).CloseHandle(h); }
    // Zero until this thread has made a call that goes through use.
    std::uint32_t GetLastError() override { return lastCalled ? lastCalled->GetLastError() : 0; }
    std::string LastErrorText() override
    {
        return lastCalled ? lastCalled->LastErrorText() : std::string();
    }
    std::uint64_t DroppedInput(Handle h) override
    {
        // Bypasses owner, so asking for the count leaves the last error with the backend called
        // before.
        return IsNetworkHandle(h) ? networkBackend().DroppedInput(h) : 0;
    }

private:
    static Backend &use(Backend &backend)
    {
        lastCalled = &backend;
        return backend;
    }
    static Backend &owner(Handle h)
    {
        return use(IsNetworkHandle(h) ? networkBackend() : localPortBackend());
    }

    // Per thread, so a call on one thread cannot redirect another thread's error query to a
    // different backend.
    static thread_local Backend *lastCalled;
};

thread_local Backend *PortRouter::lastCalled = nullptr;

} // namespace

Backend &nativeBackend()
{
    static PortRouter router;
    return router;
}

bool IsVanishedPortError(std::uint32_t code)
{
    // A network code is settled here alone; only other codes reach the local and connection-lost
    // tests.
    if (IsNetworkErrorCode(code)) {
        return IsConnectionEndedCode(code);
    }
    return IsVanishedLocalPortError(code) || IsConnectionLostError(code);
}

} // namespace serial
