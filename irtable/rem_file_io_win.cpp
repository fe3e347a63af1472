#include "rem_file_io.h"

#include <QDir>

#include <windows.h>

namespace {

// The system's error codes are the user's file error codes, but for a full
// disk, which reads as it does for a short write.
int errorCode(DWORD error)
{
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        return DiskFull;
    }
    return int(error);
}

RemFileResult failure(DWORD error)
{
    return RemFileResult {errorCode(error), std::uint32_t(error)};
}

HANDLE openFile(const QString &path, DWORD disposition)
{
    const QString native = QDir::toNativeSeparators(path);
    return ::CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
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

RemFileResult ReadFileRecord(const QString &path, unsigned char *buffer, int size)
{
    const HANDLE file = openFile(path, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return failure(::GetLastError());
    }
    RemFileResult result;
    DWORD done = 0;
    if (!::ReadFile(file, buffer, DWORD(size), &done, nullptr)) {
        result = failure(::GetLastError());
    } else if (done < DWORD(size)) {
        // No call failed, so the system has no error to tell.
        result = RemFileResult {ReadBeyondEndOfFile, 0};
    }
    return closeFile(file, result);
}

RemFileResult WriteFileRecord(const QString &path, const unsigned char *data, int size)
{
    const HANDLE file = openFile(path, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        return failure(::GetLastError());
    }
    RemFileResult result;
    DWORD done = 0;
    if (!::WriteFile(file, data, DWORD(size), &done, nullptr)) {
        result = failure(::GetLastError());
    } else if (done < DWORD(size)) {
        result = RemFileResult {DiskFull, 0};
    }
    return closeFile(file, result);
}
