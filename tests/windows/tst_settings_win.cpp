// The settings file read by the system's own profile reader, held to the rows
// the reader on Linux passes.

#include "check.h"
#include "profile_cases.h"
#include "settings_file.h"
#include "test_files.h"

#include <map>

namespace {

// Long values are told by their length and ends.
std::string describe(const std::string &value)
{
    if (value.size() <= 24) {
        return "\"" + testfiles::hex(value) + "\"";
    }
    return std::to_string(value.size()) + " bytes " + testfiles::hex(value.substr(0, 4)) + "..."
        + testfiles::hex(value.substr(value.size() - 4));
}

std::string readPort(const std::filesystem::path &path)
{
    return ReadProfileString(path, "init", "port", ProfileDefaultPort);
}

// Rows where Wine's reader parts from Windows': the row keeps Windows' value,
// and Wine must give exactly this one, so that a change on either side shows.
const std::map<std::string, std::string> &wineDepartures()
{
    static const std::map<std::string, std::string> departures = {
        // Wine takes a line without "=" for a key without a value and gives
        // the default. Windows does not count such a line as a key (its list
        // of a section's keys leaves it out), so the search goes on.
        {"line without equals", ProfileDefaultPort},
        // Wine cuts the value to the buffer and then drops the last character
        // for the closing quote, which did not fit and was never copied.
        {"quoted 2047 kept", ProfileLongValue(2046)},
    };
    return departures;
}

// Each row's file as it stands, or turned into UTF-16 LE with its mark (its
// bytes taken as Latin-1 characters, as a Windows editor saving "Unicode"
// would write them): the value comes back in the ANSI code page either way.
void readsEveryRow(bool asUtf16)
{
    const testfiles::TempDir dir;
    int row = 0;
    for (const ProfileCase &c : ProfileCases()) {
        std::string content = c.content;
        if (asUtf16) {
            if (content.compare(0, 2, "\xFF\xFE") == 0) {
                continue;
            }
            // A UTF-16 file carries its own mark instead of the UTF-8 one.
            if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
                content.erase(0, 3);
            }
            content = ProfileUtf16Le(content);
        }
        const auto departure = wineDepartures().find(c.name);
        const std::string &expected =
            departure == wineDepartures().end() ? c.expected : departure->second;
        // A file of its own per row: the system may keep a file it read.
        const std::filesystem::path path = dir.file("korvane" + std::to_string(row++) + ".ini");
        if (!testfiles::writeFile(path, content)) {
            check::fail(__FILE__, __LINE__, std::string(c.name) + ": cannot write the file");
            continue;
        }
        const std::string value = readPort(path);
        if (value != expected) {
            check::fail(__FILE__, __LINE__,
                        std::string(c.name) + ": read " + describe(value) + ", expected "
                            + describe(expected));
        }
        std::string after;
        CHECK(testfiles::readFile(path, after) && after == content);
    }
}

void readsPortLikeTheLinuxReader()
{
    readsEveryRow(false);
}

void readsPortFromUtf16()
{
    readsEveryRow(true);
}

void missingGivesDefault()
{
    const testfiles::TempDir dir;
    const std::filesystem::path absent = dir.file("absent.ini");
    CHECK_EQ(readPort(absent), ProfileDefaultPort);
    CHECK_EQ(ReadProfileString(absent, "init", "port", "COM7"), std::string("COM7"));
    CHECK(!std::filesystem::exists(absent));

    // A folder where the file would be counts as missing.
    const std::filesystem::path folder = dir.file("korvane.ini");
    std::filesystem::create_directory(folder);
    CHECK_EQ(readPort(folder), ProfileDefaultPort);
}

// A folder named in no code page: the name must reach the system whole.
void readsFileInFolderOfAnyName()
{
    for (const char *name : {"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xCE\xB1\xCE\xB2"}) {
        const testfiles::TempDir dir(name);
        const std::filesystem::path path = dir.file(std::string(name) + ".ini");
        CHECK(testfiles::writeFile(path, "[init]\r\nport=COM3\r\n"));
        const std::string value = readPort(path);
        if (value != "COM3") {
            check::fail(__FILE__, __LINE__,
                        testfiles::utf8(path) + ": read \"" + value + "\", expected \"COM3\"");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    return check::runCase(argc, argv,
                          {
                              {"readsPortLikeTheLinuxReader", readsPortLikeTheLinuxReader},
                              {"readsPortFromUtf16", readsPortFromUtf16},
                              {"missingGivesDefault", missingGivesDefault},
                              {"readsFileInFolderOfAnyName", readsFileInFolderOfAnyName},
                          });
}
