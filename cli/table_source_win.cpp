/*
 * Reads the table file through the Windows API. The checks form one chain in which a step runs
 * only if those before it passed, and the caller's table is filled in the last step alone. The
 * single way out after a successful open closes the handle once, whatever the outcome.
 */
#include "table_source.h"

#include "rem_file.h"

#include <windows.h>

namespace {

std::string failure(DWORD error)
{
    // Already a Windows error number, so it serves as both fields without translation.
    return RemFileErrorMessage(RemFileResult {int(error), std::uint32_t(error)});
}

} // namespace

bool ReadTableSource(const std::filesystem::path &path, IrTable &table, std::string &error)
{
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = failure(::GetLastError());
        return false;
    }
    bool ok = false;
    LARGE_INTEGER size = {};
    IrTable buffer;
    DWORD done = 0;
    // A pipe or a device would make the read wait, or is no table at all.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        // GetFileType reports a kind, not a failure, so a fixed error is given.
        error = failure(ERROR_INVALID_FUNCTION);
    } else if (!::GetFileSizeEx(file, &size)) {
        error = failure(::GetLastError());
    } else if (size.QuadPart != IRTableSize) {
        error = WrongSizeText(path, static_cast<unsigned long long>(size.QuadPart));
    } else if (!::ReadFile(file, buffer.data(), DWORD(buffer.size()), &done, nullptr)) {
        error = failure(::GetLastError());
    } else if (done != buffer.size()) {
        // ReadFile can succeed with fewer bytes than asked for, as when the file shrank after its
        // size was taken.
        error = WrongSizeText(path, done);
    } else {
        table = buffer;
        ok = true;
    }
    ::CloseHandle(file);
    return ok;
}
