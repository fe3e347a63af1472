#include "settings_location.h"

#include <cstdlib>

std::filesystem::path UserSettingsFolder()
{
    // The wide call: the roaming profile's folder may hold names outside the
    // code page.
    const wchar_t *appData = ::_wgetenv(L"APPDATA");
    if (appData == nullptr || appData[0] == L'\0') {
        return std::filesystem::path();
    }
    const std::filesystem::path base(appData);
    if (!base.is_absolute()) {
        return std::filesystem::path();
    }
    return base / L"Korvane";
}
