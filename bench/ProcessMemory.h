#pragma once
// Resident memory of a server: the process and every process below it (a
// forking server such as vsftpd keeps one or two processes per session).
#include <sys/types.h>

#include <vector>

namespace pellorin::bench {

struct TTreeMemory {
    int Processes = 0;
    long long RssKiB = 0;  // sum of VmRSS (shared pages count once per process)
    long long PssKiB = 0;  // sum of Pss (shared pages split among their users)
};

// The pid and all its descendants that exist now.
std::vector<pid_t> ProcessTree(pid_t root);

// Sums the memory of ProcessTree(root); processes that end meanwhile count 0.
TTreeMemory TreeMemory(pid_t root);

}  // namespace pellorin::bench
