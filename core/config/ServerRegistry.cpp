#include "core/config/ServerRegistry.h"

#include "core/accounts/UserList.h"
#include "core/config/CommaText.h"
#include "core/config/MsMutex.h"
#include "core/config/MsRegIniFile.h"
#include "core/config/ServerSettings.h"

namespace pellorin {

namespace {

constexpr const char* StoreMutexName = "kvFTPRegistry";

THostSet HostBit(TRegistryHost host) {
    switch (host) {
        case TRegistryHost::Desktop: return hbDesktop;
        case TRegistryHost::Service: return hbService;
        case TRegistryHost::Applet: return hbApplet;
        case TRegistryHost::ComLibrary: return hbComLibrary;
    }
    return 0;
}

const char* HostName(TRegistryHost host) {
    switch (host) {
        case TRegistryHost::Desktop: return "desktop program";
        case TRegistryHost::Service: return "service";
        case TRegistryHost::Applet: return "control panel applet";
        case TRegistryHost::ComLibrary: return "COM library";
    }
    return "program";
}

TRegRoot RootOf(TRegistryHost host, const std::function<bool()>& serviceRegistered) {
    switch (host) {
        case TRegistryHost::Desktop: return HKEY_CURRENT_USER;
        case TRegistryHost::Service:
        case TRegistryHost::Applet: return HKEY_LOCAL_MACHINE;
        case TRegistryHost::ComLibrary: break;
    }
    return serviceRegistered && serviceRegistered() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::string SettingText(const TSettingDef& def) {
    return std::string("setting \"") + def.Name + "\" of section \"" + def.Section + "\"";
}

}  // namespace

TServerRegistry::TServerRegistry(TRegistryHost host, const std::string& keyPath,
                                 std::function<bool()> serviceRegistered)
    : FHost(host),
      FRegIniFile(std::make_unique<TmsRegIniFile>(
          keyPath, RootOf(host, serviceRegistered),
          host == TRegistryHost::ComLibrary ? TRegAccess::Read : TRegAccess::All)),
      FMutex(std::make_unique<TmsMutex>(StoreMutexName)) {}

TServerRegistry::~TServerRegistry() = default;

void TServerRegistry::Lock() { FMutex->WaitFor(); }

void TServerRegistry::Unlock() { FMutex->Release(); }

namespace {

thread_local TRegistryAccessScope* ThreadAccessScope = nullptr;

class TAccessScopeGuard {
public:
    TAccessScopeGuard() : FScope(ThreadAccessScope) {
        if (FScope) FScope->Enter();
    }
    ~TAccessScopeGuard() {
        if (FScope) FScope->Leave();
    }
    TAccessScopeGuard(const TAccessScopeGuard&) = delete;
    TAccessScopeGuard& operator=(const TAccessScopeGuard&) = delete;

private:
    TRegistryAccessScope* FScope;
};

}  // namespace

void SetThreadRegistryAccessScope(TRegistryAccessScope* scope) { ThreadAccessScope = scope; }

void TServerRegistry::WithLock(const std::function<void()>& access) {
    TAccessScopeGuard scope;
    // As with the system mutex, a wait that does not end in ownership lets the
    // access go ahead; only what was taken is given back.
    bool owned = FMutex->WaitFor() == TWaitResult::wrSignaled;
    try {
        access();
    } catch (...) {
        if (owned) FMutex->Release();
        throw;
    }
    if (owned) FMutex->Release();
}

void TServerRegistry::CheckRead(const TSettingDef& def) const {
    if (!(def.Readers & HostBit(FHost)))
        throw ESettingNotOffered("The " + SettingText(def) + " is not available to the " + HostName(FHost));
}

void TServerRegistry::CheckWrite(const TSettingDef& def) const {
    if (!(def.Writers & HostBit(FHost)))
        throw ESettingNotOffered("The " + SettingText(def) + " cannot be changed by the " + HostName(FHost));
}

std::string TServerRegistry::ReadText(const TSettingDef& def) {
    CheckRead(def);
    std::string result;
    WithLock([&] { result = FRegIniFile->ReadString(def.Section, def.Name, def.TextDefault); });
    return def.Type == TSettingType::Scrambled ? TUserList::DecodePassword(result) : result;
}

void TServerRegistry::WriteText(const TSettingDef& def, const std::string& text) {
    CheckWrite(def);
    std::string stored = def.Type == TSettingType::Scrambled ? TUserList::EncodePassword(text) : text;
    WithLock([&] { FRegIniFile->WriteString(def.Section, def.Name, stored); });
}

bool TServerRegistry::ReadFlag(const TSettingDef& def) {
    CheckRead(def);
    bool result = false;
    WithLock([&] { result = FRegIniFile->ReadBool(def.Section, def.Name, def.IntDefault != 0); });
    return result;
}

void TServerRegistry::WriteFlag(const TSettingDef& def, bool value) {
    CheckWrite(def);
    WithLock([&] { FRegIniFile->WriteBool(def.Section, def.Name, value); });
}

int32_t TServerRegistry::ReadInt(const TSettingDef& def) {
    CheckRead(def);
    int32_t result = 0;
    WithLock([&] { result = FRegIniFile->ReadInteger(def.Section, def.Name, def.IntDefault); });
    return result;
}

void TServerRegistry::WriteInt(const TSettingDef& def, int32_t value) {
    CheckWrite(def);
    WithLock([&] { FRegIniFile->WriteInteger(def.Section, def.Name, value); });
}

int16_t TServerRegistry::ReadInt16(const TSettingDef& def) {
    // Cut to 16 bits as the setting's type demands: "40000" reads as -25536,
    // which a caller taking it as an unsigned port number sees as 40000 again.
    return static_cast<int16_t>(static_cast<uint16_t>(ReadInt(def)));
}

std::vector<std::string> TServerRegistry::ReadList(const TSettingDef& def) {
    return CommaTextToList(ReadText(def));
}

void TServerRegistry::WriteList(const TSettingDef& def, const std::vector<std::string>& value) {
    WriteText(def, ListToCommaText(value));
}

// One line per property; the table in ServerSettings.h holds the rest.

bool TServerRegistry::AutoStart() { return ReadFlag(ServerSetting::AutoStart); }
void TServerRegistry::SetAutoStart(bool value) { WriteFlag(ServerSetting::AutoStart, value); }
int16_t TServerRegistry::FTPPort() { return ReadInt16(ServerSetting::FTPPort); }
void TServerRegistry::SetFTPPort(int16_t value) { WriteInt(ServerSetting::FTPPort, value); }
bool TServerRegistry::LogFTPCommands() { return ReadFlag(ServerSetting::LogFTPCommands); }
void TServerRegistry::SetLogFTPCommands(bool value) { WriteFlag(ServerSetting::LogFTPCommands, value); }
int32_t TServerRegistry::SystemType() { return ReadInt(ServerSetting::SystemType); }
void TServerRegistry::SetSystemType(int32_t value) { WriteInt(ServerSetting::SystemType, value); }
bool TServerRegistry::LogToFile() { return ReadFlag(ServerSetting::LogToFile); }
void TServerRegistry::SetLogToFile(bool value) { WriteFlag(ServerSetting::LogToFile, value); }
std::vector<std::string> TServerRegistry::Greeting() { return ReadList(ServerSetting::Greeting); }
void TServerRegistry::SetGreeting(const std::vector<std::string>& value) { WriteList(ServerSetting::Greeting, value); }
std::vector<std::string> TServerRegistry::IPHomes() { return ReadList(ServerSetting::IPHomes); }
void TServerRegistry::SetIPHomes(const std::vector<std::string>& value) { WriteList(ServerSetting::IPHomes, value); }
int32_t TServerRegistry::IdleTimeout() { return ReadInt(ServerSetting::IdleTimeout); }
void TServerRegistry::SetIdleTimeout(int32_t value) { WriteInt(ServerSetting::IdleTimeout, value); }
int32_t TServerRegistry::MaximumConnections() { return ReadInt(ServerSetting::MaximumConnections); }
void TServerRegistry::SetMaximumConnections(int32_t value) { WriteInt(ServerSetting::MaximumConnections, value); }
int32_t TServerRegistry::ReceiveBufferSize() { return ReadInt(ServerSetting::ReceiveBufferSize); }
void TServerRegistry::SetReceiveBufferSize(int32_t value) { WriteInt(ServerSetting::ReceiveBufferSize, value); }
int32_t TServerRegistry::SendBufferSize() { return ReadInt(ServerSetting::SendBufferSize); }
void TServerRegistry::SetSendBufferSize(int32_t value) { WriteInt(ServerSetting::SendBufferSize, value); }
int32_t TServerRegistry::IPRules() { return ReadInt(ServerSetting::IPRules); }
void TServerRegistry::SetIPRules(int32_t value) { WriteInt(ServerSetting::IPRules, value); }
int32_t TServerRegistry::IPRulesToUsers() { return ReadInt(ServerSetting::IPRulesToUsers); }
void TServerRegistry::SetIPRulesToUsers(int32_t value) { WriteInt(ServerSetting::IPRulesToUsers, value); }
bool TServerRegistry::AllowDOSCommands() { return ReadFlag(ServerSetting::AllowDOSCommands); }
void TServerRegistry::SetAllowDOSCommands(bool value) { WriteFlag(ServerSetting::AllowDOSCommands, value); }
std::string TServerRegistry::ProgramPath() { return ReadText(ServerSetting::ProgramPath); }
void TServerRegistry::SetProgramPath(const std::string& value) { WriteText(ServerSetting::ProgramPath, value); }
bool TServerRegistry::ZeroWinsockBuffer() { return ReadFlag(ServerSetting::ZeroWinsockBuffer); }
int16_t TServerRegistry::PortHi() { return ReadInt16(ServerSetting::PortHi); }
void TServerRegistry::SetPortHi(int16_t value) { WriteInt(ServerSetting::PortHi, value); }
int16_t TServerRegistry::PortLo() { return ReadInt16(ServerSetting::PortLo); }
void TServerRegistry::SetPortLo(int16_t value) { WriteInt(ServerSetting::PortLo, value); }
bool TServerRegistry::UsePortRanges() { return ReadFlag(ServerSetting::UsePortRanges); }
void TServerRegistry::SetUsePortRanges(bool value) { WriteFlag(ServerSetting::UsePortRanges, value); }
bool TServerRegistry::HidePasswords() { return ReadFlag(ServerSetting::HidePasswords); }
void TServerRegistry::SetHidePasswords(bool value) { WriteFlag(ServerSetting::HidePasswords, value); }
std::string TServerRegistry::RouterAddress() { return ReadText(ServerSetting::RouterAddress); }
void TServerRegistry::SetRouterAddress(const std::string& value) { WriteText(ServerSetting::RouterAddress, value); }
bool TServerRegistry::PassiveOnly() { return ReadFlag(ServerSetting::PassiveOnly); }
void TServerRegistry::SetPassiveOnly(bool value) { WriteFlag(ServerSetting::PassiveOnly, value); }
bool TServerRegistry::BlockingServerSockets() { return ReadFlag(ServerSetting::BlockingServerSockets); }
void TServerRegistry::SetBlockingServerSockets(bool value) { WriteFlag(ServerSetting::BlockingServerSockets, value); }
bool TServerRegistry::EnableWindowsLogin() { return ReadFlag(ServerSetting::EnableWindowsLogin); }
void TServerRegistry::SetEnableWindowsLogin(bool value) { WriteFlag(ServerSetting::EnableWindowsLogin, value); }
std::string TServerRegistry::WindowsUserName() { return ReadText(ServerSetting::WindowsUserName); }
void TServerRegistry::SetWindowsUserName(const std::string& value) { WriteText(ServerSetting::WindowsUserName, value); }
std::string TServerRegistry::WindowsDomain() { return ReadText(ServerSetting::WindowsDomain); }
void TServerRegistry::SetWindowsDomain(const std::string& value) { WriteText(ServerSetting::WindowsDomain, value); }
std::string TServerRegistry::WindowsPassword() { return ReadText(ServerSetting::WindowsPassword); }
void TServerRegistry::SetWindowsPassword(const std::string& value) { WriteText(ServerSetting::WindowsPassword, value); }

int32_t TServerRegistry::TZOConnectionType() { return ReadInt(ServerSetting::TZOConnectionType); }
void TServerRegistry::SetTZOConnectionType(int32_t value) { WriteInt(ServerSetting::TZOConnectionType, value); }
std::string TServerRegistry::TZODomainName() { return ReadText(ServerSetting::TZODomainName); }
void TServerRegistry::SetTZODomainName(const std::string& value) { WriteText(ServerSetting::TZODomainName, value); }
std::string TServerRegistry::TZOEmailAddress() { return ReadText(ServerSetting::TZOEmailAddress); }
void TServerRegistry::SetTZOEmailAddress(const std::string& value) { WriteText(ServerSetting::TZOEmailAddress, value); }
std::string TServerRegistry::TZOKey() { return ReadText(ServerSetting::TZOKey); }
void TServerRegistry::SetTZOKey(const std::string& value) { WriteText(ServerSetting::TZOKey, value); }
int32_t TServerRegistry::TZOUpdateFrequency() { return ReadInt(ServerSetting::TZOUpdateFrequency); }
void TServerRegistry::SetTZOUpdateFrequency(int32_t value) { WriteInt(ServerSetting::TZOUpdateFrequency, value); }
bool TServerRegistry::TZOEnabled() { return ReadFlag(ServerSetting::TZOEnabled); }
void TServerRegistry::SetTZOEnabled(bool value) { WriteFlag(ServerSetting::TZOEnabled, value); }
std::string TServerRegistry::TZOURL() { return ReadText(ServerSetting::TZOURL); }
std::string TServerRegistry::TZOLastIP() { return ReadText(ServerSetting::TZOLastIP); }
void TServerRegistry::SetTZOLastIP(const std::string& value) { WriteText(ServerSetting::TZOLastIP, value); }
std::string TServerRegistry::TZOLastError() { return ReadText(ServerSetting::TZOLastError); }
void TServerRegistry::SetTZOLastError(const std::string& value) { WriteText(ServerSetting::TZOLastError, value); }

}  // namespace pellorin
