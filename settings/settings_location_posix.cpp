#include "settings_location.h"

#include <cstdlib>

namespace {

// A relative path would depend on the working folder; the XDG base directory
// rules say to ignore one.
std::filesystem::path absoluteFromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::filesystem::path();
    }
    return std::filesystem::path(value);
}

} // namespace

std::filesystem::path UserSettingsFolder()
{
    std::filesystem::path base = absoluteFromEnvironment("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::filesystem::path home = absoluteFromEnvironment("HOME");
        if (home.empty()) {
            return std::filesystem::path();
        }
        base = home / ".config";
    }
    return base / "korvane";
}
