#include "core/config/Registry.h"

#include "core/config/RegistryPaths.h"

namespace pellorin {

namespace {

constexpr const char* ReadOnlyReason = "the key is open for reading only";

// Joins the non-empty parts of a backslash path.
std::string NormalPath(const std::string& base, const std::string& key) {
    std::string result = key.starts_with('\\') ? std::string() : base;
    size_t pos = 0;
    while (pos <= key.size()) {
        size_t end = key.find('\\', pos);
        if (end == std::string::npos) end = key.size();
        if (end > pos) result += (result.empty() ? "" : "\\") + key.substr(pos, end - pos);
        pos = end + 1;
    }
    return result;
}

}  // namespace

std::string RootKeyName(TRegRoot root) {
    switch (root) {
        case TRegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
        case TRegRoot::CurrentUser: return "HKEY_CURRENT_USER";
        case TRegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_CURRENT_USER";
}

std::string RegistryFileOf(TRegRoot root) {
    return root == TRegRoot::CurrentUser ? UserRegistryFile() : MachineRegistryFile();
}

TRegistry::TRegistry(TRegRoot root, TRegAccess access)
    : FRootKey(root), FAccess(access), FStore(RegistryFileOf(root)) {}

void TRegistry::SetRootKey(TRegRoot root) {
    CloseKey();
    FRootKey = root;
    FStore = TRegFileStore(RegistryFileOf(root));
}

std::string TRegistry::FullPath(const std::string& keyPath) const {
    return keyPath.empty() ? RootKeyName(FRootKey) : RootKeyName(FRootKey) + "\\" + keyPath;
}

std::string TRegistry::ResolveKey(const std::string& key) const {
    return NormalPath(FKeyOpen ? FCurrentPath : std::string(), key);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string path = ResolveKey(key);
    // As with the system's registry, a key that cannot be read or created
    // only makes the open fail; the reason shows at the next value access.
    try {
        if (!KeyExistsAt(path)) {
            if (!canCreate || FAccess != TRegAccess::All) return false;
            FStore.Update([&](TRegFileData& data) { return data.CreateKey(FullPath(path)); });
        }
    } catch (const ERegistryException&) {
        return false;
    }
    MakeCurrent(path, false);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    std::string path = ResolveKey(key);
    try {
        if (!KeyExistsAt(path)) return false;
    } catch (const ERegistryException&) {
        return false;
    }
    MakeCurrent(path, true);
    return true;
}

void TRegistry::MakeCurrent(const std::string& path, bool readOnly) {
    FCurrentPath = path;
    FKeyOpen = true;
    FCurrentReadOnly = readOnly;
}

void TRegistry::CloseKey() {
    FCurrentPath.clear();
    FKeyOpen = false;
    FCurrentReadOnly = false;
}

bool TRegistry::KeyExists(const std::string& key) const { return KeyExistsAt(ResolveKey(key)); }

void TRegistry::CreateKey(const std::string& key) {
    if (FAccess != TRegAccess::All) throw ERegistryException::CreateKeyFailed(key, ReadOnlyReason);
    std::string path = ResolveKey(key);
    try {
        FStore.Update([&](TRegFileData& data) { return data.CreateKey(FullPath(path)); });
    } catch (const ERegistryException& e) {
        throw ERegistryException::CreateKeyFailed(key, e.Message());
    }
}

bool TRegistry::DeleteKey(const std::string& key) { return DeleteKeyAt(ResolveKey(key)); }

std::vector<std::string> TRegistry::GetKeyNames() const { return SubKeyNamesAt(FCurrentPath); }

bool TRegistry::HasSubKeys() const { return !GetKeyNames().empty(); }

std::vector<std::string> TRegistry::GetValueNames() const { return ValueNamesAt(FCurrentPath); }

bool TRegistry::ValueExists(const std::string& name) const { return ReadValueData(FCurrentPath, name).has_value(); }

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    std::optional<std::string> data = ReadValueData(FCurrentPath, name);
    return data ? DataTypeOf(*data) : TRegDataType::Unknown;
}

std::string TRegistry::ReadString(const std::string& name) const { return ReadStringAt(FCurrentPath, name, ""); }

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    if (FCurrentReadOnly) throw ERegistryException::SetDataFailed(name, ReadOnlyReason);
    WriteValueData(FCurrentPath, name, EncodeStringData(value));
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
    std::optional<std::string> data = ReadValueData(FCurrentPath, name);
    if (!data) throw ERegistryException::GetDataFailed(name, "no such value");
    uint32_t value = 0;
    if (!DecodeDWordData(*data, value)) throw ERegistryException::InvalidType(name);
    return static_cast<int32_t>(value);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    if (FCurrentReadOnly) throw ERegistryException::SetDataFailed(name, ReadOnlyReason);
    WriteValueData(FCurrentPath, name, EncodeDWordData(static_cast<uint32_t>(value)));
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (FCurrentReadOnly) throw ERegistryException::SetDataFailed(name, ReadOnlyReason);
    return DeleteValueAt(FCurrentPath, name);
}

std::optional<std::string> TRegistry::ReadValueData(const std::string& keyPath, const std::string& name) const {
    std::shared_ptr<const TRegFileData> data;
    try {
        data = FStore.Read();
    } catch (const ERegistryException& e) {
        throw ERegistryException::GetDataFailed(name, e.Message());
    }
    const std::string* value = data->FindValue(FullPath(keyPath), name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::string TRegistry::ReadStringAt(const std::string& keyPath, const std::string& name,
                                    const std::string& def) const {
    std::optional<std::string> data = ReadValueData(keyPath, name);
    if (!data) return def;
    std::string text;
    if (!DecodeStringData(*data, text)) throw ERegistryException::InvalidType(name);
    return text;
}

void TRegistry::WriteValueData(const std::string& keyPath, const std::string& name, const std::string& data) {
    if (FAccess != TRegAccess::All) throw ERegistryException::SetDataFailed(name, ReadOnlyReason);
    try {
        FStore.Update([&](TRegFileData& file) {
            const std::string* old = file.FindValue(FullPath(keyPath), name);
            if (old && *old == data) return false;
            file.SetValue(FullPath(keyPath), name, data);
            return true;
        });
    } catch (const ERegistryException& e) {
        throw ERegistryException::SetDataFailed(name, e.Message());
    }
}

bool TRegistry::DeleteValueAt(const std::string& keyPath, const std::string& name) {
    if (FAccess != TRegAccess::All) throw ERegistryException::SetDataFailed(name, ReadOnlyReason);
    bool deleted = false;
    FStore.Update([&](TRegFileData& file) { return deleted = file.DeleteValue(FullPath(keyPath), name); });
    return deleted;
}

bool TRegistry::KeyExistsAt(const std::string& keyPath) const {
    return keyPath.empty() || FStore.Read()->KeyExists(FullPath(keyPath));
}

std::vector<std::string> TRegistry::SubKeyNamesAt(const std::string& keyPath) const {
    return FStore.Read()->SubKeyNames(FullPath(keyPath));
}

std::vector<std::string> TRegistry::ValueNamesAt(const std::string& keyPath) const {
    return FStore.Read()->ValueNames(FullPath(keyPath));
}

bool TRegistry::DeleteKeyAt(const std::string& keyPath) {
    if (FAccess != TRegAccess::All || keyPath.empty())
        throw ERegistryException("Failed to delete key " + FullPath(keyPath));
    bool deleted = false;
    FStore.Update([&](TRegFileData& file) { return deleted = file.DeleteKey(FullPath(keyPath)); });
    return deleted;
}

}  // namespace pellorin
