#include "bench/ProcessMemory.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace pellorin::bench {

namespace {

// The parent pid from /proc/<pid>/stat: "pid (comm) state ppid ...", where
// comm may hold blanks and parentheses, so parse after the last ')'.
bool ParentOf(pid_t pid, pid_t& parent) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if (!(rest >> state >> ppid)) return false;
    parent = static_cast<pid_t>(ppid);
    return true;
}

std::map<pid_t, std::vector<pid_t>> ChildrenByParent() {
    std::map<pid_t, std::vector<pid_t>> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        pid_t parent = 0;
        if (*end == '\0' && pid > 0 && ParentOf(static_cast<pid_t>(pid), parent))
            children[parent].push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return children;
}

// The value in kB of the line "<key>: <value> kB" of a /proc file, or 0.
long long FieldKiB(const std::string& path, const std::string& key) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
            return std::atoll(line.c_str() + key.size() + 1);
    return 0;
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children = ChildrenByParent();
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        auto found = children.find(tree[i]);
        if (found != children.end()) tree.insert(tree.end(), found->second.begin(), found->second.end());
    }
    return tree;
}

TTreeMemory TreeMemory(pid_t root) {
    TTreeMemory memory;
    for (pid_t pid : ProcessTree(root)) {
        const std::string folder = "/proc/" + std::to_string(pid);
        long long rss = FieldKiB(folder + "/status", "VmRSS");
        if (rss == 0) continue;
        ++memory.Processes;
        memory.RssKiB += rss;
        memory.PssKiB += FieldKiB(folder + "/smaps_rollup", "Pss");
    }
    return memory;
}

}  // namespace pellorin::bench
