/*
 * Joins step and system text unseparated; a step brings its own trailing blank.
 */
#include "link_console.h"

std::string LinkErrorText(const LinkError &error)
{
    return error.step + error.systemText;
}
