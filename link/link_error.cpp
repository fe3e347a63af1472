#include "link_console.h"

#include "system_error_text.h"

std::string LinkErrorText(const LinkError &error)
{
    if (error.kind == LinkError::Kind::Overrun) {
        return error.step;
    }
    return error.step + serial::SystemErrorText(error.systemError);
}
