#pragma once
// TServerRegistry: the settings store of one host process.
//
// Every setting lives as a text value under the key "\Software\Kestrova\FTP
// Server" (sections "Setup" and "TZO") of the host's registry root. Nothing is
// cached: each getter reads the registry file at the moment it is called and
// each setter writes straight to it, so a change made by another process shows
// at the next read. Each single access holds the machine-wide mutex
// "kvFTPRegistry" (one value only, never several).
//
// Thread safety: one object per process, shared by all its threads; every
// getter and setter may be called from any thread.
//
// Which root and which settings:
//   Desktop     HKEY_CURRENT_USER, full access; every setting except the four
//               Windows login values.
//   Service     HKEY_LOCAL_MACHINE, full access; reads every setting except
//               "Auto Start" and "Last Error"; writes only "Enabled", "Last IP"
//               and "Last Error" of "TZO".
//   Applet      HKEY_LOCAL_MACHINE, full access; everything the Options, IP
//               rules and dynamic DNS dialogs read and write, the Windows login
//               values, reads of "Program Path" and "Last Error"; nothing of
//               "Zero Winsock Buffer" and "URL".
//   ComLibrary  read only, "Program Path" only; HKEY_LOCAL_MACHINE when the
//               service is registered (asked through the serviceRegistered
//               callback given to the constructor), else HKEY_CURRENT_USER.
// A getter or setter the host does not offer raises ESettingNotOffered; a
// write that the registry refuses raises ERegistryException.
//
// Raises: ERegistryException (core/config/Registry.h) when a value holds
// something other than text or the registry file cannot be read or written;
// EOSError (core/base/OSError.h) when the mutex cannot be created or released.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Exception.h"

namespace pellorin {

class TmsRegIniFile;
class TmsMutex;
struct TSettingDef;

// The programs that keep a settings store.
enum class TRegistryHost { Desktop, Service, Applet, ComLibrary };

// A getter or setter that the host's store does not offer.
class ESettingNotOffered : public Exception {
public:
    using Exception::Exception;
};

// The key every host passes.
inline constexpr const char* ServerRegistryKey = "\\Software\\Kestrova\\FTP Server";

// Runs around every value access made by the thread that set it: a thread
// working under other credentials than its process (a session logged on to a
// system account) reaches the store, which belongs to the process, with the
// process's own. Enter runs before the access; Leave after it, also when it
// failed.
class TRegistryAccessScope {
public:
    virtual ~TRegistryAccessScope() = default;
    virtual void Enter() = 0;
    virtual void Leave() noexcept = 0;
};

// Sets the calling thread's scope (nullptr removes it). The caller keeps the
// scope alive while it is set.
void SetThreadRegistryAccessScope(TRegistryAccessScope* scope);

class TServerRegistry {
public:
    // Opens the store of the given host on keyPath under the host's root.
    // serviceRegistered decides the root of the ComLibrary host (true: the
    // service "msFTPServerForm" is registered, so its settings under
    // HKEY_LOCAL_MACHINE are read); an empty callback counts as false. Other
    // hosts ignore it.
    explicit TServerRegistry(TRegistryHost host, const std::string& keyPath = ServerRegistryKey,
                             std::function<bool()> serviceRegistered = {});
    ~TServerRegistry();
    TServerRegistry(const TServerRegistry&) = delete;
    TServerRegistry& operator=(const TServerRegistry&) = delete;

    TRegistryHost Host() const { return FHost; }

    // WaitFor and Release on "kvFTPRegistry". Re-entrant on one thread.
    void Lock();
    void Unlock();

    // Section "Setup".
    bool AutoStart();
    void SetAutoStart(bool value);
    int16_t FTPPort();
    void SetFTPPort(int16_t value);
    bool LogFTPCommands();
    void SetLogFTPCommands(bool value);
    int32_t SystemType();  // 0 = "DOS", 1 = "Unix"
    void SetSystemType(int32_t value);
    bool LogToFile();
    void SetLogToFile(bool value);
    std::vector<std::string> Greeting();
    void SetGreeting(const std::vector<std::string>& value);
    std::vector<std::string> IPHomes();
    void SetIPHomes(const std::vector<std::string>& value);
    int32_t IdleTimeout();  // minutes
    void SetIdleTimeout(int32_t value);
    int32_t MaximumConnections();
    void SetMaximumConnections(int32_t value);
    int32_t ReceiveBufferSize();  // exponent e: blocks of 2 << e bytes
    void SetReceiveBufferSize(int32_t value);
    int32_t SendBufferSize();  // exponent e: blocks of 2 << e bytes
    void SetSendBufferSize(int32_t value);
    int32_t IPRules();  // 0 unused, 1 refuse matches, 2 accept only matches
    void SetIPRules(int32_t value);
    int32_t IPRulesToUsers();  // 0 at connect time for all, 1 per user
    void SetIPRulesToUsers(int32_t value);
    bool AllowDOSCommands();
    void SetAllowDOSCommands(bool value);
    std::string ProgramPath();
    void SetProgramPath(const std::string& value);
    bool ZeroWinsockBuffer();  // set by hand only: no setter
    int16_t PortHi();
    void SetPortHi(int16_t value);
    int16_t PortLo();
    void SetPortLo(int16_t value);
    bool UsePortRanges();
    void SetUsePortRanges(bool value);
    bool HidePasswords();
    void SetHidePasswords(bool value);
    std::string RouterAddress();
    void SetRouterAddress(const std::string& value);
    bool PassiveOnly();
    void SetPassiveOnly(bool value);
    bool BlockingServerSockets();
    void SetBlockingServerSockets(bool value);
    bool EnableWindowsLogin();
    void SetEnableWindowsLogin(bool value);
    std::string WindowsUserName();
    void SetWindowsUserName(const std::string& value);
    std::string WindowsDomain();
    void SetWindowsDomain(const std::string& value);
    // Plain text in and out; the registry holds the scrambled form.
    std::string WindowsPassword();
    void SetWindowsPassword(const std::string& value);

    // Section "TZO".
    int32_t TZOConnectionType();
    void SetTZOConnectionType(int32_t value);
    std::string TZODomainName();
    void SetTZODomainName(const std::string& value);
    std::string TZOEmailAddress();
    void SetTZOEmailAddress(const std::string& value);
    std::string TZOKey();
    void SetTZOKey(const std::string& value);
    int32_t TZOUpdateFrequency();  // minutes
    void SetTZOUpdateFrequency(int32_t value);
    bool TZOEnabled();
    void SetTZOEnabled(bool value);
    std::string TZOURL();  // never written: no setter
    std::string TZOLastIP();
    void SetTZOLastIP(const std::string& value);
    std::string TZOLastError();
    void SetTZOLastError(const std::string& value);

private:
    // Runs one access with "kvFTPRegistry" held, releasing it on every path.
    void WithLock(const std::function<void()>& access);
    std::string ReadText(const TSettingDef& def);
    void WriteText(const TSettingDef& def, const std::string& text);
    bool ReadFlag(const TSettingDef& def);
    void WriteFlag(const TSettingDef& def, bool value);
    int32_t ReadInt(const TSettingDef& def);
    void WriteInt(const TSettingDef& def, int32_t value);
    int16_t ReadInt16(const TSettingDef& def);
    std::vector<std::string> ReadList(const TSettingDef& def);
    void WriteList(const TSettingDef& def, const std::vector<std::string>& value);
    void CheckRead(const TSettingDef& def) const;
    void CheckWrite(const TSettingDef& def) const;

    TRegistryHost FHost;
    std::unique_ptr<TmsRegIniFile> FRegIniFile;
    std::unique_ptr<TmsMutex> FMutex;
};

}  // namespace pellorin
