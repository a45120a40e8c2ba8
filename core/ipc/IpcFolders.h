#pragma once
// Where the shared memory blocks and the windows' message endpoints live.
//
// Blocks are files named exactly like the block in /dev/shm. A window's
// endpoint is a socket in a folder private to the user running the window:
// /run/user/<uid>/pellorin when the login manager gave the user that runtime
// folder, else /tmp/pellorin-<uid>.
//
// The environment variable PELLORIN_IPC_DIR, when set and not empty, moves both
// (tests, portable runs): blocks directly in it, endpoints in
// <PELLORIN_IPC_DIR>/pellorin-<uid>. It is read at every call.
#include <sys/types.h>

#include <string>
#include <vector>

namespace pellorin {

std::string SharedMemoryFolder();

// The folders where an endpoint of a window run by uid may be, the one a
// window creates first.
std::vector<std::string> EndpointFolders(uid_t uid);

}  // namespace pellorin
