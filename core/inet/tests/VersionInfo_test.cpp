// TmsVersionInfo reading the version data that the build writes into a
// program file, and the texts formed from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/base/OSError.h"
#include "core/base/StrUtils.h"
#include "core/inet/VersionInfo.h"

namespace pellorin {
namespace {

std::string ProductVersionOf(const std::string& fileVersion) {
    size_t second = fileVersion.find('.', fileVersion.find('.') + 1);
    return fileVersion.substr(0, second);
}

std::string FourPartVersion(std::string version) {
    for (size_t dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) version += ".0";
    return version;
}

void ExpectProbeValues(const TmsVersionInfo& info) {
    EXPECT_EQ(info.CompanyName(), "Kestrova");
    EXPECT_EQ(info.FileDescription(), "Version probe \"quoted\" \\ backslash");
    EXPECT_EQ(info.FileVersion(), FourPartVersion(EXPECTED_FILE_VERSION));
    EXPECT_EQ(info.InternalName(), "inet_version_probe");
    EXPECT_EQ(info.LegalCopyright(), "Copyright (C) Kestrova");
    EXPECT_EQ(info.LegalTrademarks(), "");
    EXPECT_EQ(info.OriginalFilename(), "inet_version_probe");
    EXPECT_EQ(info.ProductName(), "Kestrova FTP Server");
    EXPECT_EQ(info.ProductVersion(), ProductVersionOf(info.FileVersion()));
    EXPECT_EQ(info.Comments(), "Read by the version information tests");
}

TEST(VersionInfo, ReadsTheTenValuesFromAProgramFile) {
    TmsVersionInfo info;
    info.Read(VERSION_PROBE);
    EXPECT_EQ(info.FileName(), VERSION_PROBE);
    ExpectProbeValues(info);
    EXPECT_EQ(info.Value("productname"), "Kestrova FTP Server");
    EXPECT_EQ(VersionText(info),
              "Kestrova FTP Server, Version " + info.ProductVersion() + " (" + info.FileVersion() + ")");
}

TEST(VersionInfo, StrippedProgramKeepsItsVersionData) {
    std::string stripped = testing::TempDir() + "stripped_probe_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("strip -o '" + stripped + "' '" VERSION_PROBE "'").c_str()), 0);
    TmsVersionInfo info;
    info.Read(stripped);
    unlink(stripped.c_str());
    ExpectProbeValues(info);
}

TEST(VersionInfo, FilesWithoutVersionDataRaiseResourceNotFound) {
    std::string text = testing::TempDir() + "not_a_program_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("echo hello > '" + text + "'").c_str()), 0);
    for (const std::string& file : {std::string(PLAIN_PROBE), text}) {
        TmsVersionInfo info;
        try {
            info.Read(file);
            ADD_FAILURE() << file << " read";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.ErrorCode(), 1813);
            EXPECT_EQ(e.Message(),
                      "System Error.  Code: 1813.\nThe specified resource type cannot be found in the image file.");
        }
        EXPECT_EQ(info.FileName(), "");
    }
    unlink(text.c_str());
}

TEST(VersionInfo, MissingFileRaisesTheSystemError) {
    TmsVersionInfo info;
    EXPECT_THROW(info.Read("/nonexistent/pellorinnt"), EOSError);
}

TEST(VersionInfo, SameNameInAnyCaseKeepsTheValuesWithoutReading) {
    TmsVersionInfo info;
    info.Read(VERSION_PROBE);
    // The upper-case name names no file here; it must not be read.
    EXPECT_NO_THROW(info.Read(UpperCase(VERSION_PROBE)));
    ExpectProbeValues(info);
    EXPECT_THROW(info.Read(PLAIN_PROBE), EOSError);
    ExpectProbeValues(info);  // a failed read changes nothing
}

std::string Block(std::initializer_list<std::string> texts) {
    std::string block = "PellorinVersion1";
    block += '\0';
    for (const std::string& text : texts) {
        block += text;
        block += '\0';
    }
    return block;
}

TEST(VersionInfo, ValuesComeFromTheFirstTranslationListed) {
    TmsVersionInfo info;
    ASSERT_TRUE(info.ReadBlock(Block({"\\VarFileInfo\\Translation", "040704B0 040904E4",
                                      "\\StringFileInfo\\040904E4\\ProductName", "English",
                                      "\\stringfileinfo\\040704b0\\productname", "Deutsch",
                                      "\\StringFileInfo\\040704B0\\FileVersion", "2.0.0.1", ""})));
    EXPECT_EQ(info.ProductName(), "Deutsch");
    EXPECT_EQ(info.FileVersion(), "2.0.0.1");
    EXPECT_EQ(info.CompanyName(), "") << "a missing value stays empty";
}

TEST(VersionInfo, BlocksWithoutMagicOrTranslationAreRefused) {
    TmsVersionInfo info;
    EXPECT_FALSE(info.ReadBlock(std::string("Other\0", 6)));
    EXPECT_FALSE(info.ReadBlock(Block({"\\StringFileInfo\\040904E4\\ProductName", "x"})));
    EXPECT_FALSE(info.ReadBlock(Block({"\\VarFileInfo\\Translation", "zz"})));
}

TEST(VersionInfo, VersionTextIsCutTo255Characters) {
    TmsVersionInfo info;
    ASSERT_TRUE(info.ReadBlock(Block({"\\VarFileInfo\\Translation", "040904E4", "\\StringFileInfo\\040904E4\\ProductName",
                                      std::string(300, 'P')})));
    EXPECT_EQ(VersionText(info), std::string(255, 'P'));
}

}  // namespace
}  // namespace pellorin
