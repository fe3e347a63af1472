/*
 * Supplies the default error text, looked up from GetLastError's code, and a thread pause.
 */
#include "serial.h"

#include <chrono>
#include <thread>

namespace serial {

std::string Backend::LastErrorText()
{
    return SystemMessage(GetLastError());
}

void Sleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace serial
