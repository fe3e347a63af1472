#include "serial.h"

#include <chrono>
#include <thread>

namespace serial {

namespace {
Backend &current()
{
    return nativeBackend();
}
} // namespace

Handle CreateFileA(const std::string &name)
{
    return current().CreateFileA(name);
}
bool GetCommState(Handle h, Dcb &dcb)
{
    return current().GetCommState(h, dcb);
}
bool SetCommState(Handle h, const Dcb &dcb)
{
    return current().SetCommState(h, dcb);
}
bool EscapeCommFunction(Handle h, Escape function)
{
    return current().EscapeCommFunction(h, function);
}
bool GetCommTimeouts(Handle h, CommTimeouts &timeouts)
{
    return current().GetCommTimeouts(h, timeouts);
}
bool SetCommTimeouts(Handle h, const CommTimeouts &timeouts)
{
    return current().SetCommTimeouts(h, timeouts);
}
bool ClearCommError(Handle h, std::uint32_t *inQueue)
{
    return current().ClearCommError(h, inQueue);
}
bool ReadFile(Handle h, void *buffer, std::uint32_t count, std::uint32_t *read)
{
    return current().ReadFile(h, buffer, count, read);
}
bool WriteFile(Handle h, const void *data, std::uint32_t count, std::uint32_t *written)
{
    return current().WriteFile(h, data, count, written);
}
bool CloseHandle(Handle h)
{
    return current().CloseHandle(h);
}
std::uint32_t GetLastError()
{
    return current().GetLastError();
}

void Sleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace serial
