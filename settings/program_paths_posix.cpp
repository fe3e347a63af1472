#include "program_paths.h"

#include <unistd.h>

ProgramPaths RunningProgramPaths()
{
    // Bytes, not text: the locale may not be able to decode the folder's name.
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            return ProgramPaths();
        }
        if (std::size_t(n) < path.size()) {
            path.resize(std::size_t(n));
            return SplitProgramPath(path, "/");
        }
        path.resize(path.size() * 2);
    }
}

std::filesystem::path NativePath(const std::string &text)
{
    return std::filesystem::path(text);
}
