#include "core/ipc/IpcFolders.h"

#include <sys/stat.h>

#include <cstdlib>

namespace pellorin {

namespace {

const char* IpcDirOverride() {
    const char* dir = std::getenv("PELLORIN_IPC_DIR");
    return (dir != nullptr && *dir != '\0') ? dir : nullptr;
}

bool IsFolderOf(const std::string& path, uid_t uid) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

}  // namespace

std::string SharedMemoryFolder() {
    const char* dir = IpcDirOverride();
    return dir != nullptr ? dir : "/dev/shm";
}

std::vector<std::string> EndpointFolders(uid_t uid) {
    const std::string user = std::to_string(uid);
    if (const char* dir = IpcDirOverride()) return {std::string(dir) + "/pellorin-" + user};
    std::vector<std::string> folders;
    const std::string runtime = "/run/user/" + user;
    if (IsFolderOf(runtime, uid)) folders.push_back(runtime + "/pellorin");
    folders.push_back("/tmp/pellorin-" + user);
    return folders;
}

}  // namespace pellorin
