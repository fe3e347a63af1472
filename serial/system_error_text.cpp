/*
 * Trims a message for display. The cut to 255 comes first, so that blanks or full stops it leaves
 * at the end are dropped too.
 */
#include "system_error_text.h"

#include "serial.h"

#include <algorithm>

namespace serial {

std::string ErrorBoxText(std::string message)
{
    message.resize(std::min<std::size_t>(message.size(), 255));
    while (!message.empty()
           && (static_cast<unsigned char>(message.back()) <= 0x20 || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

std::string SystemErrorText(std::uint32_t code)
{
    return ErrorBoxText(SystemMessage(code));
}

} // namespace serial
