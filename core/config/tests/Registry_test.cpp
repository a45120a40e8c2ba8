#include "core/config/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "TempRegistryDir.h"
#include "core/config/MsRegIniFile.h"
#include "core/config/RegistryPaths.h"

namespace pellorin {
namespace {

using test::ReadFile;
using test::WriteFile;

const char* KeyPath = "\\Software\\Kestrova\\FTP Server";

class RegistryTest : public ::testing::Test {
protected:
    test::TTempRegistryDir FDir;
};

TEST_F(RegistryTest, RootsLiveInTheirFiles) {
    EXPECT_EQ(RegistryFileOf(HKEY_LOCAL_MACHINE), FDir.MachineFile());
    EXPECT_EQ(RegistryFileOf(HKEY_CLASSES_ROOT), FDir.MachineFile());
    EXPECT_EQ(RegistryFileOf(HKEY_CURRENT_USER), FDir.UserFile());
}

// Sets an environment variable for its lifetime, then puts the old value back.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value) : FName(name) {
        const char* old = std::getenv(name);
        if (old) FOld = old;
        FHadOld = old != nullptr;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TScopedEnv() {
        if (FHadOld)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    std::string FOld;
    bool FHadOld = false;
};

TEST(RegistryPaths, DefaultLocations) {
    TScopedEnv noDir(RegistryDirVariable, nullptr);
    TScopedEnv home("HOME", "/home/someone");
    TScopedEnv xdg("XDG_CONFIG_HOME", "/home/someone/.cfg");
    EXPECT_EQ(MachineRegistryFile(), "/etc/pellorin/machine.reg");
    EXPECT_EQ(UserRegistryFile(), "/home/someone/.cfg/pellorin/user.reg");
    TScopedEnv relative("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(UserRegistryFile(), "/home/someone/.config/pellorin/user.reg");
}

TEST_F(RegistryTest, GeneralKeyAndValueApi) {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey("\\System\\CurrentControlSet\\Services\\msFTPServerForm", false));
    ASSERT_TRUE(reg.OpenKey("\\System\\CurrentControlSet\\Services\\msFTPServerForm", true));
    EXPECT_EQ(reg.CurrentPath(), "System\\CurrentControlSet\\Services\\msFTPServerForm");
    reg.WriteString("ImagePath", "/usr/sbin/pellorinnt");
    reg.WriteInteger("Start", 2);
    EXPECT_EQ(reg.ReadString("imagepath"), "/usr/sbin/pellorinnt");
    EXPECT_EQ(reg.ReadInteger("Start"), 2);
    EXPECT_EQ(reg.GetDataType("Start"), TRegDataType::Integer);
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ImagePath", "Start"}));

    ASSERT_TRUE(reg.OpenKey("Parameters", true));  // relative to the current key
    EXPECT_EQ(reg.CurrentPath(), "System\\CurrentControlSet\\Services\\msFTPServerForm\\Parameters");
    ASSERT_TRUE(reg.OpenKey("\\System\\CurrentControlSet\\Services", false));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"msFTPServerForm"}));
    EXPECT_TRUE(reg.HasSubKeys());

    ASSERT_TRUE(reg.OpenKey("msFTPServerForm", false));
    EXPECT_TRUE(reg.DeleteValue("Start"));
    EXPECT_FALSE(reg.DeleteValue("Start"));
    EXPECT_FALSE(reg.ValueExists("Start"));
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey("\\System\\CurrentControlSet\\Services\\msFTPServerForm"));
    EXPECT_FALSE(reg.KeyExists("\\System\\CurrentControlSet\\Services\\msFTPServerForm\\Parameters"));

    // The classes root shares the machine file but not its keys.
    TRegistry classes(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(classes.OpenKey("\\FTPServerX.Users\\CLSID", true));
    classes.WriteString("", "{733EE6EE-4673-4894-A7C7-448C72726F44}");
    EXPECT_NE(ReadFile(FDir.MachineFile()).find("[HKEY_CLASSES_ROOT\\FTPServerX.Users\\CLSID]\n@=\"{733EE6EE"),
              std::string::npos);
    EXPECT_FALSE(reg.KeyExists("\\FTPServerX.Users"));
}

TEST_F(RegistryTest, FilesAreWrittenWithLfAndMode0600) {
    TmsRegIniFile ini(KeyPath, HKEY_LOCAL_MACHINE, TRegAccess::All);
    ini.WriteString("Setup", "Program Path", "C:\\FTP\\");
    EXPECT_EQ(ReadFile(FDir.MachineFile()),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\FTP Server]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\FTP Server\\Setup]\n"
              "\"Program Path\"=\"C:\\\\FTP\\\\\"\n\n");
    struct stat st {};
    ASSERT_EQ(stat(FDir.MachineFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A mode the administrator chose survives rewrites.
    chmod(FDir.MachineFile().c_str(), 0640);
    ini.WriteString("Setup", "Router Address", "203.0.113.7");
    ASSERT_EQ(stat(FDir.MachineFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    size_t files = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(FDir.Path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(RegistryTest, HandEditedFileIsReadAtTheNextAccess) {
    TmsRegIniFile ini(KeyPath, HKEY_CURRENT_USER, TRegAccess::All);
    ini.WriteInteger("Setup", "FTP Port", 21);
    EXPECT_EQ(ini.ReadInteger("Setup", "FTP Port", 0), 21);
    WriteFile(FDir.UserFile(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "; edited by hand\r\n"
              "[HKEY_CURRENT_USER\\Software\\Kestrova\\FTP Server\\Setup]\r\n"
              "\"FTP Port\"=\"2121\"\r\n"
              "\"Greeting\"=\"Welcome,\\\"Have fun\\\"\"\r\n"
              "\"Custom\"=hex:de,ad\r\n");
    EXPECT_EQ(ini.ReadInteger("Setup", "FTP Port", 0), 2121);
    EXPECT_EQ(ini.ReadString("Setup", "Greeting", ""), "Welcome,\"Have fun\"");
    EXPECT_EQ(ini.ReadSection("Setup"), (std::vector<std::string>{"FTP Port", "Greeting", "Custom"}));

    // A rewrite keeps what it did not change, with LF line ends.
    ini.WriteBool("Setup", "Log to File", true);
    std::string text = ReadFile(FDir.UserFile());
    EXPECT_NE(text.find("; edited by hand\n"), std::string::npos);
    EXPECT_NE(text.find("\"Custom\"=hex:de,ad\n\"Log to File\"=\"1\"\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(RegistryTest, NonTextValueRaisesTheErrorNamingIt) {
    WriteFile(FDir.MachineFile(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\FTP Server\\Setup]\n"
              "\"FTP Port\"=dword:00000015\n");
    TmsRegIniFile ini(KeyPath, HKEY_LOCAL_MACHINE, TRegAccess::All);
    try {
        ini.ReadInteger("Setup", "FTP Port", 21);
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'FTP Port'");
    }
    EXPECT_THROW(ini.ReadString("Setup", "FTP Port", ""), ERegistryException);
}

TEST_F(RegistryTest, IniReadsAndDefaults) {
    TmsRegIniFile ini(KeyPath, HKEY_CURRENT_USER, TRegAccess::All);
    EXPECT_EQ(ini.ReadString("Setup", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("NoSection", "Missing", "dflt"), "dflt");
    const std::pair<std::string, int> integers[] = {{"2121", 2121}, {"abc", 21}, {"", 21}, {"-5", -5},
                                                    {"99999999999", 21}, {" 7", 21}};
    for (const auto& [text, value] : integers) {
        ini.WriteString("Setup", "N", text);
        EXPECT_EQ(ini.ReadInteger("Setup", "N", 21), value) << text;
    }
    const std::pair<std::string, bool> flags[] = {{"2", true}, {"0", false}, {"1", true}, {"-1", true},
                                                  {"yes", true}};
    for (const auto& [text, value] : flags) {
        ini.WriteString("Setup", "F", text);
        EXPECT_EQ(ini.ReadBool("Setup", "F", true), value) << text;
    }
    ini.WriteBool("Setup", "F", false);
    EXPECT_EQ(ini.ReadString("Setup", "F", ""), "0");
    EXPECT_TRUE(ini.DeleteValue("Setup", "F"));
    EXPECT_FALSE(ini.ValueExists("Setup", "F"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Setup"}));
    EXPECT_TRUE(ini.EraseSection("Setup"));
    EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(RegistryTest, ReadOnlyAccessRefusesWrites) {
    TmsRegIniFile writer(KeyPath, HKEY_LOCAL_MACHINE, TRegAccess::All);
    writer.WriteString("Setup", "Program Path", "/opt/pellorin/");
    std::string before = ReadFile(FDir.MachineFile());

    TmsRegIniFile reader(KeyPath, HKEY_LOCAL_MACHINE, TRegAccess::Read);
    EXPECT_EQ(reader.ReadString("Setup", "Program Path", ""), "/opt/pellorin/");
    EXPECT_THROW(reader.WriteString("Setup", "Program Path", "/tmp/"), ERegistryException);
    EXPECT_THROW(reader.DeleteValue("Setup", "Program Path"), ERegistryException);
    EXPECT_FALSE(reader.OpenKey("\\Software\\New", true));

    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Kestrova\\FTP Server\\Setup"));
    EXPECT_THROW(reg.WriteString("Program Path", "/tmp/"), ERegistryException);
    EXPECT_EQ(ReadFile(FDir.MachineFile()), before);
}

TEST_F(RegistryTest, FileThatCannotBeWrittenGivesTheRegistryError) {
    // A folder that is a plain file fails for root too.
    std::string notAFolder = FDir.Path() + "/plain";
    WriteFile(notAFolder, "");
    setenv(RegistryDirVariable, notAFolder.c_str(), 1);
    TmsRegIniFile ini(KeyPath, HKEY_LOCAL_MACHINE, TRegAccess::All);
    try {
        ini.WriteString("Setup", "Router Address", "x");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'Router Address' (Cannot open registry folder " + notAFolder +
                                   ": Not a directory)");
    }
}

TEST_F(RegistryTest, FileThatCannotBeReadGivesTheRegistryError) {
    std::filesystem::create_directory(FDir.MachineFile());  // a folder where the file should be
    TmsRegIniFile ini(KeyPath, HKEY_LOCAL_MACHINE, TRegAccess::All);
    try {
        ini.ReadString("Setup", "FTP Port", "21");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to get data for 'FTP Port' (Cannot read registry file " + FDir.MachineFile() +
                                   ": Is a directory)");
    }
}

}  // namespace
}  // namespace pellorin
