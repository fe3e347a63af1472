// The program's own folder and its settings file, found through
// GetModuleFileNameW from folders named outside any code page: the test
// program copies itself there and runs the copy.

#include "check.h"
#include "program_paths.h"
#include "settings_file.h"
#include "test_files.h"

#include <windows.h>

#include <vector>

namespace {

const char *const ReportName = "paths.txt";

std::wstring ownPath()
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
    return path;
}

// Runs the program at `exe` with one argument and waits for its end.
bool run(const std::filesystem::path &exe, const std::wstring &argument)
{
    std::wstring commandLine = L"\"" + exe.wstring() + L"\" " + argument;
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process)) {
        return false;
    }
    const bool ended = ::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return ended && code == 0;
}

// The copy's side: what it finds about itself, one item a line, in a file
// beside it.
void reportPaths()
{
    const ProgramPaths paths = RunningProgramPaths();
    const std::string report = paths.ProgramDir + "\n" + paths.ProgramBaseName + "\n"
        + ReadProfileString(paths.SettingsFilePath(), "init", "port", "none") + "\n"
        + ReadProfileString(paths.FileBesideProgram("korvane.ini"), "init", "port", "none") + "\n";
    CHECK(testfiles::writeFile(paths.FileBesideProgram(ReportName), report));
}

void findsItsFolderOfAnyName()
{
    struct Row
    {
        const char *folder;
        const char *program; // without ".exe"
    };
    const std::vector<Row> rows = {
        {"caf\xC3\xA9", "korvane"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "korvane"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "korvan\xC3\xA9"},
    };
    for (const Row &row : rows) {
        const testfiles::TempDir dir(row.folder);
        const std::string program = row.program;
        const std::filesystem::path exe = dir.file(program + ".exe");
        CHECK(::CopyFileW(ownPath().c_str(), exe.c_str(), TRUE));
        CHECK(testfiles::writeFile(dir.file(program + ".ini"), "[init]\r\nport=COM7\r\n"));
        if (program != "korvane") {
            CHECK(testfiles::writeFile(dir.file("korvane.ini"), "[init]\r\nport=COM8\r\n"));
        }

        const std::string where = testfiles::utf8(exe) + ": ";
        if (!run(exe, L"reportPaths")) {
            check::fail(__FILE__, __LINE__, where + "the copy did not run");
            continue;
        }
        std::string report;
        CHECK(testfiles::readFile(dir.file(ReportName), report));
        const std::string expected = testfiles::utf8(dir.path()) + "\\\n" + program + "\nCOM7\n"
            + (program != "korvane" ? "COM8" : "COM7") + "\n";
        if (report != expected) {
            check::fail(__FILE__, __LINE__,
                        where + "reported\n" + report + "expected\n" + expected);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    return check::runCase(argc, argv,
                          {
                              {"findsItsFolderOfAnyName", findsItsFolderOfAnyName},
                              // Run by findsItsFolderOfAnyName in the copies.
                              {"reportPaths", reportPaths},
                          });
}
