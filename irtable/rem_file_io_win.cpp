#include "rem_file_io.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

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

// A name for the new file that no other file in the folder has yet, found
// with CREATE_NEW. Short, so that it fits wherever the saved file's name does.
std::wstring temporaryName()
{
    static std::atomic<unsigned long long> counter {0};
    unsigned long long x = ::GetTickCount64()
        ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 40)
        ^ (counter++ * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser, so that names made close together differ everywhere.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    wchar_t name[32];
    std::swprintf(name, 32, L".korvane-%016llx.tmp", x);
    return name;
}

// Writes the record at the start of an existing file and cuts what follows.
RemFileResult overwriteFile(const std::filesystem::path &path, const std::uint8_t *data, int size)
{
    RemFileResult result;
    const HANDLE file = openDiskFile(path, OPEN_EXISTING, result);
    if (file == INVALID_HANDLE_VALUE) {
        return result;
    }
    DWORD done = 0;
    if (!::WriteFile(file, data, DWORD(size), &done, nullptr)) {
        result = failure(::GetLastError());
    } else if (done < DWORD(size)) {
        result = RemFileResult {DiskFull, 0};
    } else if (!::SetEndOfFile(file) || !::FlushFileBuffers(file)) {
        result = failure(::GetLastError());
    }
    return closeFile(file, result);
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
    // An existing file is opened as a save in place would open it, so that
    // a read-only file, a device or a pipe is refused as before and never
    // replaced by the move. Its hidden and system marks go to the new file.
    RemFileResult result;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    const HANDLE existing = openDiskFile(path, OPEN_EXISTING, result);
    const bool replacing = existing != INVALID_HANDLE_VALUE;
    if (replacing) {
        BY_HANDLE_FILE_INFORMATION information;
        if (::GetFileInformationByHandle(existing, &information)) {
            const DWORD kept = information.dwFileAttributes
                & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                   | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
            attributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
        }
        result = closeFile(existing, result);
        if (!result.ok()) {
            return result;
        }
    } else if (result.systemError != ERROR_FILE_NOT_FOUND) {
        return result;
    }

    const std::filesystem::path folder = path.parent_path();
    std::filesystem::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temporary = folder / temporaryName();
        file = ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, attributes, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return failure(::GetLastError());
    }

    result = RemFileResult();
    DWORD done = 0;
    if (!::WriteFile(file, data, DWORD(size), &done, nullptr)) {
        // A full disk gives ERROR_DISK_FULL, told as the system's code.
        result = failure(::GetLastError());
    } else if (done < DWORD(size)) {
        result = RemFileResult {DiskFull, 0};
    } else if (!::FlushFileBuffers(file)) {
        // On the disk before it takes the old file's name.
        result = failure(::GetLastError());
    }
    result = closeFile(file, result);
    if (!result.ok()) {
        ::DeleteFileW(temporary.c_str());
        return result;
    }
    if (::MoveFileExW(temporary.c_str(), path.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return result;
    }
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    // A file another program holds open without allowing its deletion cannot
    // be replaced, yet others may keep it open while it is saved: it is then
    // written over in place, never emptied first.
    if (replacing && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)) {
        return overwriteFile(path, data, size);
    }
    return failure(error);
}
