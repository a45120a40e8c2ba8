#include "core/config/ServerRegistry.h"

#include <gtest/gtest.h>

#include <thread>

#include "TempRegistryDir.h"
#include "core/accounts/UserList.h"
#include "core/config/MsMutex.h"
#include "core/config/MsRegIniFile.h"
#include "core/config/RegistryError.h"
#include "core/config/ServerFiles.h"
#include "core/config/ServerSettings.h"

namespace pellorin {
namespace {

using List = std::vector<std::string>;
using test::ReadFile;
using test::WriteFile;

class ServerRegistryTest : public ::testing::Test {
protected:
    // The raw text of a value as the desktop program's store keeps it.
    std::string Stored(const std::string& section, const std::string& name) {
        return TmsRegIniFile(ServerRegistryKey, HKEY_CURRENT_USER, TRegAccess::Read).ReadString(section, name, "<absent>");
    }
    void Store(const std::string& section, const std::string& name, const std::string& text) {
        TmsRegIniFile(ServerRegistryKey, HKEY_CURRENT_USER, TRegAccess::All).WriteString(section, name, text);
    }

    test::TTempRegistryDir FDir;
};

TEST_F(ServerRegistryTest, FreshStoreGivesTheDefaults) {
    TServerRegistry reg(TRegistryHost::Desktop);
    EXPECT_EQ(reg.FTPPort(), 21);
    EXPECT_EQ(reg.IdleTimeout(), 10);
    EXPECT_EQ(reg.MaximumConnections(), 10);
    EXPECT_EQ(reg.ReceiveBufferSize(), 14);
    EXPECT_EQ(reg.SendBufferSize(), 14);
    EXPECT_EQ(2 << reg.ReceiveBufferSize(), 32768);
    EXPECT_EQ(reg.IPRules(), 1);
    EXPECT_EQ(reg.IPRulesToUsers(), 1);
    EXPECT_EQ(reg.SystemType(), 1);
    EXPECT_TRUE(reg.BlockingServerSockets());
    EXPECT_TRUE(reg.AutoStart());
    EXPECT_EQ(reg.TZOUpdateFrequency(), 20);
    EXPECT_EQ(reg.TZOConnectionType(), 0);
    EXPECT_EQ(reg.PortHi(), 0);
    EXPECT_EQ(reg.PortLo(), 0);
    for (bool flag : {reg.LogFTPCommands(), reg.LogToFile(), reg.AllowDOSCommands(), reg.ZeroWinsockBuffer(),
                      reg.UsePortRanges(), reg.HidePasswords(), reg.PassiveOnly(), reg.TZOEnabled()})
        EXPECT_FALSE(flag);
    for (const std::string& text : {reg.ProgramPath(), reg.RouterAddress(), reg.TZODomainName(),
                                    reg.TZOEmailAddress(), reg.TZOKey(), reg.TZOLastIP(), reg.TZOLastError()})
        EXPECT_EQ(text, "");
    EXPECT_TRUE(reg.Greeting().empty());
    EXPECT_TRUE(reg.IPHomes().empty());
    EXPECT_EQ(reg.TZOURL(), "https://cgi.tzo.com/webclient/tzoperl.html");

    TServerRegistry service(TRegistryHost::Service);
    EXPECT_FALSE(service.EnableWindowsLogin());
    EXPECT_EQ(service.WindowsUserName(), "");
    EXPECT_EQ(service.WindowsDomain(), "");
    EXPECT_EQ(service.WindowsPassword(), "");
    // Reading wrote nothing but the key itself.
    EXPECT_EQ(Stored("Setup", "FTP Port"), "<absent>");
}

TEST_F(ServerRegistryTest, IntegerTextThatDoesNotConvertGivesTheDefault) {
    TServerRegistry reg(TRegistryHost::Desktop);
    Store("Setup", "FTP Port", "abc");
    EXPECT_EQ(reg.FTPPort(), 21);
    Store("Setup", "FTP Port", "2121");
    EXPECT_EQ(reg.FTPPort(), 2121);
    Store("Setup", "Port Hi", "40000");  // a 16-bit number that callers take as unsigned
    EXPECT_EQ(static_cast<uint16_t>(reg.PortHi()), 40000);
    Store("TZO", "Update Frequency", "");
    EXPECT_EQ(reg.TZOUpdateFrequency(), 20);
}

TEST_F(ServerRegistryTest, FlagsReadAnyNonZeroIntegerAsTrue) {
    TServerRegistry reg(TRegistryHost::Desktop);
    const std::pair<std::string, bool> cases[] = {{"2", true}, {"0", false}, {"1", true}, {"x", false}};
    for (const auto& [text, value] : cases) {
        Store("Setup", "Log to File", text);
        EXPECT_EQ(reg.LogToFile(), value) << text;
    }
    Store("Setup", "Auto Start", "x");  // not an integer: the default, true
    EXPECT_TRUE(reg.AutoStart());
    reg.SetAutoStart(false);
    EXPECT_EQ(Stored("Setup", "Auto Start"), "0");
    reg.SetPassiveOnly(true);
    EXPECT_EQ(Stored("Setup", "Passive Only"), "1");
}

TEST_F(ServerRegistryTest, ListsAreStoredAsCommaText) {
    TServerRegistry reg(TRegistryHost::Desktop);
    reg.SetGreeting({"Welcome", "Have fun"});
    EXPECT_EQ(Stored("Setup", "Greeting"), "Welcome,\"Have fun\"");
    EXPECT_EQ(reg.Greeting(), (List{"Welcome", "Have fun"}));

    reg.SetIPHomes({""});
    EXPECT_EQ(Stored("Setup", "IP Homes"), "\"\"");
    EXPECT_EQ(reg.IPHomes(), (List{""}));

    reg.SetIPHomes({"192.168.1.2", "10.0.0.1"});
    EXPECT_EQ(reg.IPHomes(), (List{"192.168.1.2", "10.0.0.1"}));
    Store("Setup", "IP Homes", "a b");
    EXPECT_EQ(reg.IPHomes(), (List{"a", "b"}));
}

TEST_F(ServerRegistryTest, SettersWriteWhatGettersRead) {
    TServerRegistry reg(TRegistryHost::Desktop);
    reg.SetFTPPort(2121);
    reg.SetSystemType(0);
    reg.SetIdleTimeout(5);
    reg.SetReceiveBufferSize(9);
    reg.SetRouterAddress("203.0.113.7");
    reg.SetTZOKey("k\"ey\\");
    reg.SetTZOEnabled(true);
    EXPECT_EQ(Stored("Setup", "FTP Port"), "2121");
    EXPECT_EQ(reg.FTPPort(), 2121);
    EXPECT_EQ(reg.SystemType(), 0);
    EXPECT_EQ(reg.IdleTimeout(), 5);
    EXPECT_EQ(2 << reg.ReceiveBufferSize(), 1024);
    EXPECT_EQ(reg.RouterAddress(), "203.0.113.7");
    EXPECT_EQ(reg.TZOKey(), "k\"ey\\");
    EXPECT_TRUE(reg.TZOEnabled());
    EXPECT_NE(ReadFile(FDir.UserFile()).find("[HKEY_CURRENT_USER\\Software\\Kestrova\\FTP Server\\TZO]"),
              std::string::npos);
}

TEST_F(ServerRegistryTest, WindowsPasswordIsStoredScrambled) {
    TServerRegistry applet(TRegistryHost::Applet);
    applet.SetWindowsPassword("s3cret");
    TmsRegIniFile raw(ServerRegistryKey, HKEY_LOCAL_MACHINE, TRegAccess::Read);
    std::string stored = raw.ReadString("Setup", "Windows Password", "");
    EXPECT_EQ(stored, TUserList::EncodePassword("s3cret"));
    EXPECT_EQ(ReadFile(FDir.MachineFile()).find("s3cret"), std::string::npos);
    EXPECT_EQ(applet.WindowsPassword(), "s3cret");
    TServerRegistry service(TRegistryHost::Service);
    EXPECT_EQ(service.WindowsPassword(), "s3cret");
}

TEST_F(ServerRegistryTest, DesktopAndServiceKeepIndependentSettings) {
    TServerRegistry desktop(TRegistryHost::Desktop);
    TServerRegistry service(TRegistryHost::Service);
    TServerRegistry applet(TRegistryHost::Applet);
    desktop.SetFTPPort(2121);
    applet.SetFTPPort(2222);
    applet.SetMaximumConnections(3);
    EXPECT_EQ(desktop.FTPPort(), 2121);
    EXPECT_EQ(service.FTPPort(), 2222);  // the applet edits the service's settings
    EXPECT_EQ(service.MaximumConnections(), 3);
    EXPECT_EQ(desktop.MaximumConnections(), 10);
    EXPECT_NE(ReadFile(FDir.UserFile()).find("\"FTP Port\"=\"2121\""), std::string::npos);
    EXPECT_NE(ReadFile(FDir.MachineFile()).find("\"FTP Port\"=\"2222\""), std::string::npos);
}

TEST_F(ServerRegistryTest, NonTextValueFailsTheGetterAndReleasesTheLock) {
    WriteFile(FDir.UserFile(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Kestrova\\FTP Server\\Setup]\n"
              "\"Idle Timeout\"=dword:0000000a\n");
    TServerRegistry reg(TRegistryHost::Desktop);
    EXPECT_THROW(reg.IdleTimeout(), ERegistryException);
    TWaitResult other = TWaitResult::wrError;
    std::thread([&] {
        TmsMutex mutex("kvFTPRegistry", 0);
        other = mutex.WaitFor();
        if (other == TWaitResult::wrSignaled) mutex.Release();
    }).join();
    EXPECT_EQ(other, TWaitResult::wrSignaled);
    reg.SetIdleTimeout(7);
    EXPECT_EQ(reg.IdleTimeout(), 7);
}

// Each host offers only its own settings; anything else fails loudly.
TEST_F(ServerRegistryTest, HostsOfferOnlyTheirSettings) {
    TServerRegistry desktop(TRegistryHost::Desktop);
    EXPECT_THROW(desktop.WindowsUserName(), ESettingNotOffered);
    EXPECT_THROW(desktop.SetEnableWindowsLogin(true), ESettingNotOffered);

    TServerRegistry service(TRegistryHost::Service);
    EXPECT_THROW(service.AutoStart(), ESettingNotOffered);
    EXPECT_THROW(service.TZOLastError(), ESettingNotOffered);
    EXPECT_THROW(service.SetFTPPort(21), ESettingNotOffered);
    EXPECT_THROW(service.SetWindowsPassword("x"), ESettingNotOffered);
    service.SetTZOEnabled(false);
    service.SetTZOLastIP("198.51.100.1");
    service.SetTZOLastError("");
    EXPECT_FALSE(service.ZeroWinsockBuffer());

    TServerRegistry applet(TRegistryHost::Applet);
    EXPECT_THROW(applet.ZeroWinsockBuffer(), ESettingNotOffered);
    EXPECT_THROW(applet.TZOURL(), ESettingNotOffered);
    EXPECT_THROW(applet.SetProgramPath("/x/"), ESettingNotOffered);
    EXPECT_EQ(applet.ProgramPath(), "");
    EXPECT_EQ(applet.TZOLastIP(), "198.51.100.1");

    try {
        service.AutoStart();
    } catch (const ESettingNotOffered& e) {
        EXPECT_EQ(e.Message(), "The setting \"Auto Start\" of section \"Setup\" is not available to the service");
    }
}

TEST_F(ServerRegistryTest, TheTableHasEveryValueOnce) {
    for (size_t i = 0; i < AllServerSettings.size(); ++i)
        for (size_t j = i + 1; j < AllServerSettings.size(); ++j)
            EXPECT_FALSE(std::string(AllServerSettings[i]->Section) == AllServerSettings[j]->Section &&
                         std::string(AllServerSettings[i]->Name) == AllServerSettings[j]->Name)
                << AllServerSettings[i]->Name;
}

TEST_F(ServerRegistryTest, ComLibraryReadsProgramPathOnly) {
    TServerRegistry applet(TRegistryHost::Applet);
    TServerRegistry desktop(TRegistryHost::Desktop);
    desktop.SetProgramPath("/home/me/pellorin/");
    TmsRegIniFile(ServerRegistryKey, HKEY_LOCAL_MACHINE, TRegAccess::All)
        .WriteString("Setup", "Program Path", "/opt/pellorin/");
    std::string machineBefore = ReadFile(FDir.MachineFile());

    TServerRegistry withService(TRegistryHost::ComLibrary, ServerRegistryKey, [] { return true; });
    TServerRegistry withoutService(TRegistryHost::ComLibrary, ServerRegistryKey, [] { return false; });
    TServerRegistry noHook(TRegistryHost::ComLibrary);
    EXPECT_EQ(withService.ProgramPath(), "/opt/pellorin/");
    EXPECT_EQ(withoutService.ProgramPath(), "/home/me/pellorin/");
    EXPECT_EQ(noHook.ProgramPath(), "/home/me/pellorin/");
    EXPECT_THROW(withService.SetProgramPath("/tmp/"), ESettingNotOffered);
    EXPECT_THROW(withService.FTPPort(), ESettingNotOffered);
    EXPECT_EQ(ReadFile(FDir.MachineFile()), machineBefore);
}

TEST_F(ServerRegistryTest, ComLibraryFindsServerFilesOrSaysWhereToLook) {
    std::string ini = FDir.Path() + "/pellorin.ini";
    TServerRegistry com(TRegistryHost::ComLibrary, ServerRegistryKey, [] { return true; });
    try {
        LocateServerFiles(com, ini);
        ADD_FAILURE() << "no error";
    } catch (const EServerFilesNotFound& e) {
        EXPECT_EQ(e.Message(), "Unable to locate server files.  See "
                               "https://www.kestrova.com/applications/ftpserver/help/serverfiles.html");
    }
    WriteFile(ini, "[Setup]\nProgram Path=/srv/pellorin/\n");
    EXPECT_EQ(LocateServerFiles(com, ini), "/srv/pellorin/");
    TmsRegIniFile(ServerRegistryKey, HKEY_LOCAL_MACHINE, TRegAccess::All)
        .WriteString("Setup", "Program Path", "/opt/pellorin/");
    EXPECT_EQ(LocateServerFiles(com, ini), "/opt/pellorin/");
}

}  // namespace
}  // namespace pellorin
