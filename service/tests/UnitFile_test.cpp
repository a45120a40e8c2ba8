// The systemd unit file text of a registration and its later changes.
#include <gtest/gtest.h>

#include "service/platform/UnitFile.h"

namespace pellorin {
namespace {

TEST(UnitFile, NewRegistration) {
    EXPECT_EQ(UnitFileText("Kestrova FTP Server", "/opt/pellorin/pellorinnt"),
              "[Unit]\n"
              "Description=Kestrova FTP Server\n"
              "Wants=network-online.target\n"
              "After=network-online.target\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=\"/opt/pellorin/pellorinnt\"\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

TEST(UnitFile, PathsAndTextsAreTakenLiterallyBySystemd) {
    const struct {
        const char* Path;
        const char* Quoted;
    } paths[] = {
        {"/opt/My Server/pellorinnt", "\"/opt/My Server/pellorinnt\""},
        {"/opt/100%/pellorinnt", "\"/opt/100%%/pellorinnt\""},
        {"/opt/$HOME/pellorinnt", "\"/opt/$$HOME/pellorinnt\""},
        {"/opt/a\\b/x\\", "\"/opt/a\\\\b/x\\\\\""},
    };
    for (const auto& p : paths) EXPECT_EQ(UnitQuotedPath(p.Path), p.Quoted);
    EXPECT_EQ(UnitText("50% done"), "50%% done");
    EXPECT_EQ(UnitText("ends in backslash\\\\"), "ends in backslash");
}

TEST(UnitFile, SetValueReplacesOrAddsWithinItsSection) {
    const std::string unit = UnitFileText("Kestrova FTP Server", "/opt/a/pellorinnt");
    const std::string described = SetUnitValue(unit, "Unit", "X-Description", "Provides File Transfer Protocol Service");
    EXPECT_NE(described.find("After=network-online.target\nX-Description=Provides File Transfer Protocol Service\n\n[Service]"),
              std::string::npos)
        << described;
    const std::string moved = SetUnitValue(described, "Service", "ExecStart", "\"/opt/b/pellorinnt\"");
    std::string expected = described;
    expected.replace(expected.find("\"/opt/a/pellorinnt\""), 19, "\"/opt/b/pellorinnt\"");
    EXPECT_EQ(moved, expected);
    const std::string again = SetUnitValue(moved, "Unit", "X-Description", "Other");
    EXPECT_EQ(again.find("X-Description=Provides"), std::string::npos);
    EXPECT_EQ(again.size(), moved.size() - std::string("Provides File Transfer Protocol Service").size() + 5);
}

TEST(UnitFile, SetValueMatchesWholeKeysAndAddsMissingSections) {
    const std::string text = "[Service]\nExecStartPre=/bin/true\nExecStart = \"/old\"\n";
    EXPECT_EQ(SetUnitValue(text, "Service", "ExecStart", "\"/new\""),
              "[Service]\nExecStartPre=/bin/true\nExecStart=\"/new\"\n");
    EXPECT_EQ(SetUnitValue(text, "Unit", "Description", "X"),
              "[Service]\nExecStartPre=/bin/true\nExecStart = \"/old\"\n\n[Unit]\nDescription=X\n");
}

}  // namespace
}  // namespace pellorin
