#pragma once
// Where the registry roots and the named mutexes live on this machine.
//
//   HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT  /etc/pellorin/machine.reg
//   HKEY_CURRENT_USER                      $XDG_CONFIG_HOME/pellorin/user.reg
//                                          (default ~/.config/pellorin/user.reg)
//   named mutex lock files                 /run/lock/pellorin, or /tmp/pellorin-lock
//                                          when that cannot be used
//
// When the environment variable PELLORIN_REGISTRY_DIR is set (and not empty),
// both files and the lock files live in that folder instead, so tests and
// portable runs keep their own settings. The environment is read at each call.
#include <string>

namespace pellorin {

inline constexpr const char* RegistryDirVariable = "PELLORIN_REGISTRY_DIR";

std::string MachineRegistryFile();
std::string UserRegistryFile();
// The folder for the lock files of named mutexes; created when missing.
// Raises EOSError when no folder can be used.
std::string NamedObjectDir();

}  // namespace pellorin
