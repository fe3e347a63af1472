/*
 * Cuts a program path into folder and base name and builds from them the paths of files beside the
 * program.
 */
#include "program_paths.h"

ProgramPaths SplitProgramPath(const std::string &path, const std::string &separators)
{
    const std::size_t cut = path.find_last_of(separators);
    // The separator stays with the folder, so that names can simply be appended: /opt/a/tool.bin
    // gives /opt/a/ and tool. Without a separator the folder is empty.
    const std::size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
    ProgramPaths paths;
    paths.ProgramDir = path.substr(0, nameStart);
    paths.ProgramBaseName = path.substr(nameStart);
    // Only the last extension goes; a name whose only dot leads it becomes empty.
    const std::size_t dot = paths.ProgramBaseName.rfind('.');
    if (dot != std::string::npos) {
        paths.ProgramBaseName.resize(dot);
    }
    return paths;
}

std::filesystem::path ProgramPaths::SettingsFilePath() const
{
    return NativePath(ProgramDir + ProgramBaseName + ".ini");
}

std::filesystem::path ProgramPaths::FileBesideProgram(const std::string &fileName) const
{
    return NativePath(ProgramDir + fileName);
}
