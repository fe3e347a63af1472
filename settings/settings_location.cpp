/*
 * Tries the folder beside the program first and the user's folder second, and stops at the first
 * regular file; the disk is queried, not changed.
 */
#include "settings_location.h"

#include <system_error>

namespace {

bool isRegularFile(const std::filesystem::path &path)
{
    // With an error code, a path that cannot be examined gives false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::filesystem::path FindSettingsFile(const ProgramPaths &paths, const std::string &fileName)
{
    const std::filesystem::path besideProgram = paths.FileBesideProgram(fileName);
    if (isRegularFile(besideProgram)) {
        return besideProgram;
    }
    const std::filesystem::path folder = UserSettingsFolder();
    if (!folder.empty()) {
        const std::filesystem::path inFolder = folder / NativePath(fileName);
        if (isRegularFile(inFolder)) {
            return inFolder;
        }
    }
    return besideProgram;
}
