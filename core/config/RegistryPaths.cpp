#include "core/config/RegistryPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/base/OSError.h"

namespace pellorin {

namespace {

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeDir() {
    std::string home = EnvValue("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::string UserConfigDir() {
    std::string xdg = EnvValue("XDG_CONFIG_HOME");
    // The XDG rules say a relative path is to be ignored.
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    return HomeDir() + "/.config";
}

// Creates the folder when missing; true when it exists and can be entered.
bool UsableDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), X_OK) == 0;
}

}  // namespace

std::string MachineRegistryFile() {
    std::string dir = EnvValue(RegistryDirVariable);
    return (dir.empty() ? std::string("/etc/pellorin") : dir) + "/machine.reg";
}

std::string UserRegistryFile() {
    std::string dir = EnvValue(RegistryDirVariable);
    return (dir.empty() ? UserConfigDir() + "/pellorin" : dir) + "/user.reg";
}

std::string NamedObjectDir() {
    std::string dir = EnvValue(RegistryDirVariable);
    std::vector<std::string> candidates =
        dir.empty() ? std::vector<std::string>{"/run/lock/pellorin", "/tmp/pellorin-lock"} : std::vector{dir};
    int error = 0;
    for (const std::string& candidate : candidates) {
        if (UsableDir(candidate)) return candidate;
        error = errno;
    }
    throw EOSError(error);
}

}  // namespace pellorin

