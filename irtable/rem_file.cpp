#include "rem_file.h"

#include "rem_file_io.h"
#include "system_error_text.h"

RemFileResult LoadRemFile(const std::filesystem::path &path, RemTable &table)
{
    RemTable buffer;
    const RemFileResult result = ReadFileRecord(path, buffer.data(), RemFileSize);
    if (result.ok()) {
        table = buffer;
    }
    return result;
}

RemFileResult SaveRemFile(const std::filesystem::path &path, const RemTable &table)
{
    return WriteFileRecord(path, table.data(), RemFileSize);
}

std::string FileErrorText(int code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case ReadBeyondEndOfFile:
        return "Read beyond end of file";
    case DiskFull:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

std::string RemFileErrorMessage(const RemFileResult &result)
{
    return FileErrorText(result.code) + "  " + serial::SystemErrorText(result.systemError);
}
