// The code table file through the Win32 backend under Wine: the 81 bytes
// both ways, the error codes and texts the user sees, and targets that are no
// disk file, which must be refused at once.

#include "check.h"
#include "peer.h"
#include "rem_file.h"
#include "system_error_text.h"
#include "test_files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using testfiles::TempDir;

IrTable distinctTable()
{
    IrTable table;
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = std::uint8_t(i * 37 + 11);
    }
    return table;
}

IrTable filledTable(std::uint8_t value)
{
    IrTable table;
    table.fill(value);
    return table;
}

std::string bytesOf(const IrTable &table)
{
    return std::string(table.begin(), table.end());
}

std::string fileBytes(const std::filesystem::path &path)
{
    std::string bytes;
    CHECK(testfiles::readFile(path, bytes));
    return bytes;
}

// What a folder holds, by name, sorted: a temporary file left behind shows.
std::string folderEntries(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(testfiles::utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string &name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return error ? "cannot be read" : text;
}

// The error box's text must begin with the error's own text, two blanks and
// the system's message for `systemError`.
void checkMessage(const RemFileResult &result, const std::string &errorText, DWORD systemError)
{
    const std::string text = errorText + "  " + serial::SystemErrorText(systemError);
    CHECK_EQ(RemFileErrorMessage(result), text);
    CHECK(!serial::SystemErrorText(systemError).empty());
}

// Runs `call` on a thread of its own; one that has not returned after a few
// seconds has blocked, and the program ends there, as it cannot be stopped.
RemFileResult withoutBlocking(const char *what, std::function<RemFileResult()> call)
{
    std::packaged_task<RemFileResult()> task(std::move(call));
    std::future<RemFileResult> result = task.get_future();
    std::thread thread(std::move(task));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "FAIL %s blocked\n", what);
        std::fflush(stderr);
        ::ExitProcess(1);
    }
    thread.join();
    return result.get();
}

void roundTrip()
{
    const TempDir dir("\xE6\x97\xA5\xE6\x9C\xAC");
    const IrTable table = distinctTable();

    const std::filesystem::path fresh = dir.file("table.rem");
    CHECK(SaveRemFile(fresh, table).ok());
    CHECK_EQ(testfiles::hex(fileBytes(fresh)), testfiles::hex(bytesOf(table)));
    IrTable loaded = filledTable(0xAA);
    CHECK(LoadRemFile(fresh, loaded).ok());
    CHECK(loaded == table);

    // A longer file is cut to the table; only its first 81 bytes are loaded.
    const std::filesystem::path longer = dir.file("longer.rem");
    CHECK(testfiles::writeFile(longer, bytesOf(filledTable(0x55)) + std::string(119, '\x77')));
    loaded = table;
    CHECK(LoadRemFile(longer, loaded).ok());
    CHECK(loaded == filledTable(0x55));
    CHECK(SaveRemFile(longer, table).ok());
    CHECK_EQ(testfiles::hex(fileBytes(longer)), testfiles::hex(bytesOf(table)));

    // Another program may hold the file open for reading and writing meanwhile.
    const HANDLE other = ::CreateFileW(fresh.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(other != INVALID_HANDLE_VALUE);
    CHECK(SaveRemFile(fresh, filledTable(0x01)).ok());
    CHECK(LoadRemFile(fresh, loaded).ok());
    CHECK(loaded == filledTable(0x01));
    ::CloseHandle(other);

    // The file saved over stays hidden; the new file that replaced it is
    // the only one made.
    CHECK(::SetFileAttributesW(longer.c_str(), FILE_ATTRIBUTE_HIDDEN));
    CHECK(SaveRemFile(longer, filledTable(0x02)).ok());
    CHECK_EQ(testfiles::hex(fileBytes(longer)), testfiles::hex(bytesOf(filledTable(0x02))));
    CHECK((::GetFileAttributesW(longer.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0);
    CHECK_EQ(folderEntries(dir.path()), std::string("longer.rem table.rem"));
}

void shortFileIsRefused()
{
    const TempDir dir;
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(80)}) {
        const std::filesystem::path path = dir.file("short" + std::to_string(size) + ".rem");
        CHECK(testfiles::writeFile(path, std::string(size, '\x42')));
        IrTable table = filledTable(0xAA);
        const RemFileResult result = LoadRemFile(path, table);
        CHECK_EQ(result.code, ReadBeyondEndOfFile);
        CHECK_EQ(RemFileErrorMessage(result).rfind("Read beyond end of file  ", 0), 0u);
        CHECK(table == filledTable(0xAA));
    }
}

// The read-only attribute holds for the program as it does for an
// administrator: the file is neither loaded (opened for writing too) nor
// overwritten.
void readOnlyFileIsRefused()
{
    const TempDir dir;
    const std::filesystem::path path = dir.file("locked.rem");
    const std::string before = bytesOf(filledTable(0x33));
    CHECK(testfiles::writeFile(path, before));
    CHECK(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));

    IrTable table = filledTable(0xAA);
    const RemFileResult load = LoadRemFile(path, table);
    CHECK_EQ(load.code, int(ERROR_ACCESS_DENIED));
    checkMessage(load, "File access denied", ERROR_ACCESS_DENIED);
    CHECK(table == filledTable(0xAA));

    const RemFileResult save = SaveRemFile(path, distinctTable());
    CHECK_EQ(save.code, int(ERROR_ACCESS_DENIED));
    checkMessage(save, "File access denied", ERROR_ACCESS_DENIED);
    CHECK_EQ(testfiles::hex(fileBytes(path)), testfiles::hex(before));
    CHECK_EQ(folderEntries(dir.path()), std::string("locked.rem"));
}

void missingFileOrFolder()
{
    const TempDir dir;
    IrTable table = filledTable(0xAA);
    const RemFileResult noFile = LoadRemFile(dir.file("absent.rem"), table);
    CHECK_EQ(noFile.code, int(ERROR_FILE_NOT_FOUND));
    checkMessage(noFile, "File not found", ERROR_FILE_NOT_FOUND);

    const std::filesystem::path inNoFolder = dir.file("absent") / "table.rem";
    const RemFileResult noFolder = LoadRemFile(inNoFolder, table);
    CHECK_EQ(noFolder.code, int(ERROR_PATH_NOT_FOUND));
    checkMessage(noFolder, "Invalid filename", ERROR_PATH_NOT_FOUND);
    const RemFileResult saveNoFolder = SaveRemFile(inNoFolder, table);
    CHECK_EQ(saveNoFolder.code, int(ERROR_PATH_NOT_FOUND));
    CHECK(table == filledTable(0xAA));
    CHECK(!std::filesystem::exists(dir.file("absent")));
}

// A device, a pipe or a COM port is refused before a byte moves: a save
// there would lose the table or send it down the line, a load would wait
// for bytes that never come.
void refusesWhatIsNoDiskFile()
{
    const std::wstring pipeName =
        L"\\\\.\\pipe\\korvane-" + std::to_wstring(::GetCurrentProcessId());
    const auto makePipe = [&pipeName] {
        return ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                  PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    };
    const std::filesystem::path pipe(pipeName);

    const HANDLE savePipe = makePipe();
    CHECK(savePipe != INVALID_HANDLE_VALUE);
    const HANDLE loadPipe = makePipe();
    CHECK(loadPipe != INVALID_HANDLE_VALUE);

    const IrTable table = distinctTable();
    struct Target
    {
        const char *name;
        std::filesystem::path path;
        bool refusedAsNoDiskFile; // opened, then told apart by its type
    };
    const std::vector<Target> targets = {
        {"NUL", L"NUL", true},    {"\\\\.\\NUL", L"\\\\.\\NUL", true}, {"CON", L"CON", false},
        {"COM5", L"COM5", false}, {"a named pipe", pipe, true},
    };
    for (const Target &target : targets) {
        const RemFileResult save =
            withoutBlocking(target.name, [&] { return SaveRemFile(target.path, table); });
        IrTable loaded = filledTable(0xAA);
        const RemFileResult load =
            withoutBlocking(target.name, [&] { return LoadRemFile(target.path, loaded); });
        if (save.ok() || load.ok() || loaded != filledTable(0xAA)) {
            check::fail(__FILE__, __LINE__, std::string(target.name) + " was not refused");
        }
        if (target.refusedAsNoDiskFile
            && (save.code != int(ERROR_INVALID_FUNCTION)
                || load.code != int(ERROR_INVALID_FUNCTION))) {
            check::fail(__FILE__, __LINE__,
                        std::string(target.name) + ": codes " + std::to_string(save.code) + " and "
                            + std::to_string(load.code) + ", expected "
                            + std::to_string(ERROR_INVALID_FUNCTION));
        }
    }

    // Nothing went down the pipe or the line.
    DWORD waiting = 0;
    if (::PeekNamedPipe(savePipe, nullptr, 0, nullptr, &waiting, nullptr)) {
        CHECK_EQ(waiting, 0u);
    }
    CHECK_EQ(testfiles::hex(peer::receive(IRTableSize, 300)), std::string());
    ::CloseHandle(savePipe);
    ::CloseHandle(loadPipe);
}

// Appends to `path` until the disk has no room left.
void fillDisk(const std::filesystem::path &path)
{
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    const std::string block(512, 'x');
    DWORD done = 0;
    while (::WriteFile(file, block.data(), DWORD(block.size()), &done, nullptr) && done > 0) { }
    ::CloseHandle(file);
}

// A failed write tells the system's code: a full disk is "I/O error 112".
// An existing file keeps its bytes and a new one is not left behind.
// KORVANE_FULL_DISK names a folder on a file system with no room left, full
// up by a file "filler".
void diskFull()
{
    wchar_t folder[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"KORVANE_FULL_DISK", folder, MAX_PATH)) {
        check::fail(__FILE__, __LINE__, "KORVANE_FULL_DISK is not set");
        return;
    }
    const std::filesystem::path path = std::filesystem::path(folder) / L"table.rem";
    const RemFileResult result = SaveRemFile(path, distinctTable());
    CHECK_EQ(result.code, int(ERROR_DISK_FULL));
    checkMessage(result, "I/O error 112", ERROR_DISK_FULL);
    CHECK_EQ(folderEntries(folder), std::string("filler"));

    // Room for the old file only, then none again.
    const std::filesystem::path filler = std::filesystem::path(folder) / L"filler";
    std::error_code error;
    std::filesystem::resize_file(filler, 0, error);
    CHECK(!error);
    const std::string before = bytesOf(filledTable(0x33));
    CHECK(testfiles::writeFile(path, before));
    fillDisk(filler);
    const RemFileResult over = SaveRemFile(path, distinctTable());
    CHECK_EQ(over.code, int(ERROR_DISK_FULL));
    CHECK_EQ(testfiles::hex(fileBytes(path)), testfiles::hex(before));
    CHECK_EQ(folderEntries(folder), std::string("filler table.rem"));
}

} // namespace

int main(int argc, char **argv)
{
    return check::runCase(argc, argv,
                          {
                              {"roundTrip", roundTrip},
                              {"shortFileIsRefused", shortFileIsRefused},
                              {"readOnlyFileIsRefused", readOnlyFileIsRefused},
                              {"missingFileOrFolder", missingFileOrFolder},
                              {"refusesWhatIsNoDiskFile", refusesWhatIsNoDiskFile},
                              {"diskFull", diskFull},
                          });
}
