/*
 * Words the refusal of a wrong-sized table file, naming both sizes and escaping control characters
 * in its path.
 */
#include "table_source.h"

#include "command_line.h"

std::string WrongSizeText(const std::filesystem::path &path, unsigned long long size)
{
    return "korvanectl: '" + EscapeControlCharacters(path.u8string()) + "' is "
        + std::to_string(size) + " bytes long; a .rem file is exactly "
        + std::to_string(IRTableSize) + ". Nothing was sent.";
}
