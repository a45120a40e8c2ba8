// The supervisor's registrations in the machine registry file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/config/Registry.h"
#include "service/ServiceErrors.h"
#include "service/ServiceUtils.h"
#include "service/platform/SupervisorServiceManager.h"
#include "service/tests/ServiceTestSupport.h"

namespace pellorin {
namespace {

const std::string Key = std::string(ServicesKey) + ServiceName;

class SupervisorTest : public ::testing::Test {
protected:
    TRegistry ServiceKey() {
        TRegistry registry(HKEY_LOCAL_MACHINE, TRegAccess::Read);
        EXPECT_TRUE(registry.OpenKeyReadOnly(Key));
        return registry;
    }

    test::TServiceTestFolder Folder;
};

TEST_F(SupervisorTest, RegistrationHoldsTheServiceControlManagersValues) {
    InstallService(ServiceName, ServiceDisplayName, "/opt/Kestrova FTP/pellorinnt", true);
    TRegistry key = ServiceKey();
    EXPECT_EQ(key.ReadString("ImagePath"), "\"/opt/Kestrova FTP/pellorinnt\"");
    EXPECT_EQ(key.ReadString("DisplayName"), "Kestrova FTP Server");
    EXPECT_EQ(key.ReadInteger("Type"), 0x110);
    EXPECT_EQ(key.ReadInteger("Start"), 2);
    EXPECT_EQ(key.ReadInteger("ErrorControl"), 1);
    EXPECT_EQ(key.ReadString("ObjectName"), "LocalSystem");
    EXPECT_FALSE(key.ValueExists("Description"));
    const std::string file = test::ReadFile(Folder.Path() + "/machine.reg");
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\msFTPServerForm]"), std::string::npos)
        << file;
    EXPECT_NE(file.find("\"Start\"=dword:00000002"), std::string::npos) << file;
}

TEST_F(SupervisorTest, NotInteractiveIsOwnProcessOnly) {
    InstallService(ServiceName, ServiceDisplayName, "/opt/pellorinnt", false);
    EXPECT_EQ(ServiceKey().ReadInteger("Type"), 0x10);
}

TEST_F(SupervisorTest, DescriptionAndProgramPathChangeOnlyTheirValues) {
    InstallService(ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    SetServiceDescription(ServiceName, ServiceDescription);
    SetServiceBinaryPath(ServiceName, "/opt/b/pellorinnt");
    TRegistry key = ServiceKey();
    EXPECT_EQ(key.ReadString("Description"), "Provides File Transfer Protocol Service");
    EXPECT_EQ(key.ReadString("ImagePath"), "\"/opt/b/pellorinnt\"");
    EXPECT_EQ(key.ReadString("DisplayName"), "Kestrova FTP Server");
    EXPECT_EQ(key.ReadInteger("Type"), 0x110);
    EXPECT_EQ(key.ReadInteger("Start"), 2);
}

TEST_F(SupervisorTest, UnregisteringAStoppedServiceRemovesItsKey) {
    InstallService(ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    UninstallService(ServiceName);
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(Key));
    EXPECT_FALSE(IsServiceInstalled(ServiceName));
}

TEST_F(SupervisorTest, DisabledServiceDoesNotStart) {
    InstallService(ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    TRegistry registry(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey(Key, false));
    registry.WriteInteger("Start", 4);
    test::ExpectServiceError([] { RunService(ServiceName); }, ERROR_SERVICE_DISABLED);
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
}

TEST_F(SupervisorTest, WithoutTheRightToChangeRegistrationsEverythingIsAccessDenied) {
    InstallService(ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    // The folder stays readable; only changing it is refused.
    int status = test::RunUnprivileged([] {
        int failures = 0;
        for (auto operation : {+[] { IsServiceInstalled(ServiceName); }, +[] { IsServiceInstalled("NeverRegistered"); },
                               +[] { RunService(ServiceName); }, +[] { UninstallService(ServiceName); }}) {
            try {
                operation();
                ++failures;
            } catch (const EOSError& e) {
                failures += e.ErrorCode() != ERROR_ACCESS_DENIED || e.Message() != ServiceError(5).Message();
            }
        }
        return failures;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(IsServiceInstalled(ServiceName));
}

TEST(SupervisorImagePath, QuotedPathWithArgumentsOrPlainPath) {
    const struct {
        const char* ImagePath;
        const char* Program;
        std::vector<std::string> Arguments;
    } cases[] = {
        {"\"/opt/My Server/pellorinnt\"", "/opt/My Server/pellorinnt", {}},
        {"\"/opt/a/pellorinnt\"  --record  /tmp/x ", "/opt/a/pellorinnt", {"--record", "/tmp/x"}},
        {"/opt/My Server/pellorinnt", "/opt/My Server/pellorinnt", {}},
        {"\"/opt/unclosed", "/opt/unclosed", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        TImagePath image = ParseImagePath(c.ImagePath);
        EXPECT_EQ(image.Program, c.Program) << c.ImagePath;
        EXPECT_EQ(image.Arguments, c.Arguments) << c.ImagePath;
    }
}

}  // namespace
}  // namespace pellorin
