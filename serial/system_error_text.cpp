#include "system_error_text.h"

#include "serial.h"

namespace serial {

std::string SystemErrorText(std::uint32_t code)
{
    std::string text = SystemMessage(code).substr(0, 255);
    while (!text.empty()
           && (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

} // namespace serial
