#include "rem_file_io.h"

#include <windows.h>

namespace {

RemFileResult failure(DWORD error)
{
    return RemFileResult {int(error), std::uint32_t(error)};
}

// Opens a disk file only: reading or writing anything else would wait on a
// pipe or lose the table in a device. On failure the handle is invalid and
// the error set.
HANDLE openDiskFile(const std::filesystem::path &path, DWORD disposition, RemFileResult &error)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = failure(::GetLastError());
    } else if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        error = failure(ERROR_INVALID_FUNCTION);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Closes the file; its failure counts only when nothing failed before.
RemFileResult closeFile(HANDLE file, RemFileResult result)
{
    if (!::CloseHandle(file) && result.ok()) {
        return failure(::GetLastError());
    }
    return result;
}

} // namespace

RemFileResult ReadFileRecord(const std::filesystem::path &path, std::uint8_t *buffer, int size)
{
    RemFileResult result;
    const HANDLE file = openDiskFile(path, OPEN_EXISTING, result);
    if (file == INVALID_HANDLE_VALUE) {
        return result;
    }
    DWORD done = 0;
    if (!::ReadFile(file, buffer, DWORD(size), &done, nullptr)) {
        result = failure(::GetLastError());
    } else if (done < DWORD(size)) {
        // No call failed, so the system has no error to tell.
        result = RemFileResult {ReadBeyondEndOfFile, 0};
    }
    return closeFile(file, result);
}

RemFileResult WriteFileRecord(const std::filesystem::path &path, const std::uint8_t *data, int size)
{
    // Only a disk file is emptied at its creation; a pipe or a device is
    // opened as it is and refused before a byte moves.
    RemFileResult result;
    const HANDLE file = openDiskFile(path, CREATE_ALWAYS, result);
    if (file == INVALID_HANDLE_VALUE) {
        return result;
    }
    DWORD done = 0;
    if (!::WriteFile(file, data, DWORD(size), &done, nullptr)) {
        // A full disk gives ERROR_DISK_FULL, told as the system's code.
        result = failure(::GetLastError());
    } else if (done < DWORD(size)) {
        result = RemFileResult {DiskFull, 0};
    }
    return closeFile(file, result);
}
