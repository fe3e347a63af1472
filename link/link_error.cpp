#include "link_console.h"

#include "system_error_text.h"

std::string LinkErrorText(const LinkError &error)
{
    return error.step + serial::SystemErrorText(error.systemError);
}
