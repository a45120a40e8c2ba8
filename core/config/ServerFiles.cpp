#include "core/config/ServerFiles.h"

#include "core/config/IniFile.h"
#include "core/config/ServerRegistry.h"

namespace pellorin {

std::string LocateServerFiles(TServerRegistry& registry, const std::string& iniFile) {
    std::string path = registry.ProgramPath();
    if (path.empty()) path = ReadIniString(iniFile, "Setup", "Program Path", "");
    if (path.empty()) throw EServerFilesNotFound();
    return path;
}

}  // namespace pellorin
