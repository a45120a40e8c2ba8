#pragma once
// How the COM library finds the server's installation folder: the "Program
// Path" setting of its read-only store, else "Program Path" in section "Setup"
// of /etc/pellorin.ini (for programs, such as web servers, that run under an
// account that cannot see the settings). Nothing found is an error that points
// the user to a help page.
#include <string>

#include "core/base/Exception.h"

namespace pellorin {

class TServerRegistry;

inline constexpr const char* ServerIniFile = "/etc/pellorin.ini";
inline constexpr const char* ServerFilesHelpAddress =
    "https://www.kestrova.com/applications/ftpserver/help/serverfiles.html";

// "Unable to locate server files.  See " followed by the help address.
class EServerFilesNotFound : public Exception {
public:
    EServerFilesNotFound() : Exception(std::string("Unable to locate server files.  See ") + ServerFilesHelpAddress) {}
};

// The setting when not empty, else the ini file's value; raises
// EServerFilesNotFound when both are empty.
std::string LocateServerFiles(TServerRegistry& registry, const std::string& iniFile = ServerIniFile);

}  // namespace pellorin
