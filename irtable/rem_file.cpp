#include "rem_file.h"

#include "rem_file_io.h"
#include "system_error_text.h"

#include <system_error>

namespace {

// The file a save replaces: a symbolic link is followed to the file it names,
// so the new file goes beside that one and the link stays a link. A dangling
// link gives the file it would name, which the save then creates. Anything
// the links lead to that cannot be looked at is left to the save to report.
std::filesystem::path replacedFile(std::filesystem::path path)
{
    // The system's own limit on links in a row; beyond it the save's open
    // reports the loop.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            return path;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            return path;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

} // namespace

RemFileResult LoadRemFile(const std::filesystem::path &path, IrTable &table)
{
    IrTable buffer;
    const RemFileResult result = ReadFileRecord(path, buffer.data(), IRTableSize);
    if (result.ok()) {
        table = buffer;
    }
    return result;
}

RemFileResult SaveRemFile(const std::filesystem::path &path, const IrTable &table)
{
    return WriteFileRecord(replacedFile(path), table.data(), IRTableSize);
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
