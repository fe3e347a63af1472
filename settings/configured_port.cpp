/*
 * Joins the search for the settings file to the reading of its port entry.
 */
#include "configured_port.h"

#include "settings_file.h"
#include "settings_location.h"

std::string ConfiguredPortName(const ProgramPaths &paths, const std::string &fileName)
{
    return ReadProfileString(FindSettingsFile(paths, fileName), "init", "port", "\\\\.\\COM1");
}
