#pragma once
// TRegistry: a registry key object over the registry files of this machine.
//
// Each root is one registry-export text file (see RegistryPaths.h); the file
// is chosen when the root is set. The object remembers a current key; value
// operations work on it. Key paths use backslashes; a path that starts with a
// backslash is taken from the root, any other path from the current key. Key
// and value names compare without regard to letter case.
//
// Every operation reads the file as it is at that moment (a person may have
// edited it); every change re-reads it, changes one thing and replaces the file
// atomically (TRegFileStore). Nothing is cached between calls.
//
//   TRegistry reg(HKEY_LOCAL_MACHINE);
//   if (reg.OpenKey("\\System\\CurrentControlSet\\Services\\msFTPServerForm", true)) {
//       reg.WriteString("ImagePath", "/usr/sbin/pellorinnt");
//       reg.WriteInteger("Start", 2);              // stored as dword:00000002
//       std::string name = reg.ReadString("DisplayName");
//   }
//
// Raises ERegistryException: "Invalid data type for '<name>'" when a value
// holds another type than asked, "Failed to set data for '<name>'" when a
// write is refused (read-only access or a file that cannot be written),
// "Failed to create key <key>", and the file's own error when it cannot be read.
// One object belongs to one thread at a time (the current key is its state).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/RegFileStore.h"
#include "core/config/RegValueData.h"
#include "core/config/RegistryError.h"

namespace pellorin {

enum class TRegRoot { ClassesRoot, CurrentUser, LocalMachine };
inline constexpr TRegRoot HKEY_CLASSES_ROOT = TRegRoot::ClassesRoot;
inline constexpr TRegRoot HKEY_CURRENT_USER = TRegRoot::CurrentUser;
inline constexpr TRegRoot HKEY_LOCAL_MACHINE = TRegRoot::LocalMachine;

// KEY_READ or KEY_ALL_ACCESS.
enum class TRegAccess { Read, All };

// "HKEY_LOCAL_MACHINE" and so on: the name that starts the root's key paths.
std::string RootKeyName(TRegRoot root);
// The file that holds the root: machine.reg for the local machine and the
// classes root, user.reg for the current user.
std::string RegistryFileOf(TRegRoot root);

class TRegistry {
public:
    explicit TRegistry(TRegRoot root = HKEY_CURRENT_USER, TRegAccess access = TRegAccess::All);
    virtual ~TRegistry() = default;

    TRegRoot RootKey() const { return FRootKey; }
    void SetRootKey(TRegRoot root);  // closes the current key
    TRegAccess Access() const { return FAccess; }
    const std::string& FileName() const { return FStore.FileName(); }
    // The current key's path below the root without a leading backslash
    // ("Software\Kestrova\FTP Server"); empty when no key is open.
    const std::string& CurrentPath() const { return FCurrentPath; }

    // Makes the key current. When it does not exist it is created if canCreate
    // and the access allows writing; false when the key is not there after that
    // (also when its file cannot be read or written).
    bool OpenKey(const std::string& key, bool canCreate);
    // Makes an existing key current for reading only; writes through it fail.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();

    bool KeyExists(const std::string& key) const;
    void CreateKey(const std::string& key);
    // Deletes the key with everything below it; false when it did not exist.
    bool DeleteKey(const std::string& key);
    // Names of the current key's sub-keys and values.
    std::vector<std::string> GetKeyNames() const;
    bool HasSubKeys() const;
    std::vector<std::string> GetValueNames() const;

    // Values of the current key; the empty name is the key's default value.
    bool ValueExists(const std::string& name) const;
    TRegDataType GetDataType(const std::string& name) const;  // Unknown when absent
    std::string ReadString(const std::string& name) const;    // empty when absent
    void WriteString(const std::string& name, const std::string& value);
    int32_t ReadInteger(const std::string& name) const;       // a dword value; raises when absent
    void WriteInteger(const std::string& name, int32_t value);
    bool DeleteValue(const std::string& name);

protected:
    // Path below the root of a key given as absolute or relative to the current key.
    std::string ResolveKey(const std::string& key) const;
    // Primitives on a key given by its path below the root (no current key).
    std::optional<std::string> ReadValueData(const std::string& keyPath, const std::string& name) const;
    std::string ReadStringAt(const std::string& keyPath, const std::string& name, const std::string& def) const;
    void WriteValueData(const std::string& keyPath, const std::string& name, const std::string& data);
    bool DeleteValueAt(const std::string& keyPath, const std::string& name);
    bool KeyExistsAt(const std::string& keyPath) const;
    std::vector<std::string> SubKeyNamesAt(const std::string& keyPath) const;
    std::vector<std::string> ValueNamesAt(const std::string& keyPath) const;
    bool DeleteKeyAt(const std::string& keyPath);

private:
    std::string FullPath(const std::string& keyPath) const;
    void MakeCurrent(const std::string& path, bool readOnly);

    TRegRoot FRootKey;
    TRegAccess FAccess;
    TRegFileStore FStore;
    std::string FCurrentPath;
    bool FKeyOpen = false;
    bool FCurrentReadOnly = false;
};

}  // namespace pellorin
