#include "core/config/IniFile.h"

#include <gtest/gtest.h>

#include "TempRegistryDir.h"

namespace pellorin {
namespace {

TEST(IniFile, ReadsTheValueOfItsSection) {
    test::TTempRegistryDir dir;
    std::string file = dir.Path() + "/pellorin.ini";
    test::WriteFile(file,
                    "; installed by setup\r\n[Other]\r\nProgram Path=/wrong/\r\n"
                    "[ setup ]\r\n  program path =  \"/opt/pellorin/\"  \r\n");
    EXPECT_EQ(ReadIniString(file, "Setup", "Program Path", ""), "/opt/pellorin/");
    EXPECT_EQ(ReadIniString(file, "Setup", "Missing", "d"), "d");
    EXPECT_EQ(ReadIniString(dir.Path() + "/none.ini", "Setup", "Program Path", "d"), "d");
}

}  // namespace
}  // namespace pellorin
