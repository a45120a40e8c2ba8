#include "core/config/RegFileData.h"

#include <gtest/gtest.h>

#include "core/config/RegValueData.h"

namespace pellorin {
namespace {

const char* SetupKey = "HKEY_LOCAL_MACHINE\\Software\\Kestrova\\FTP Server\\Setup";

TEST(RegFileData, WritesTheExportFormat) {
    TRegFileData data;
    data.SetValue(SetupKey, "FTP Port", EncodeStringData("21"));
    data.SetValue(SetupKey, "Program Path", EncodeStringData("C:\\Program Files\\\"FTP\"\\"));
    EXPECT_EQ(data.Serialize(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\FTP Server\\Setup]\n"
              "\"FTP Port\"=\"21\"\n"
              "\"Program Path\"=\"C:\\\\Program Files\\\\\\\"FTP\\\"\\\\\"\n"
              "\n");
}

TEST(RegFileData, ReadsCrLfAndKeepsWhatItDoesNotKnow) {
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
        "; kept comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"Count\"=dword:0000002a\r\n"
        "@=\"default\"\r\n"
        "garbage line\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\FTP Server\\Setup]\r\n"
        "\"FTP Port\"=\"2121\"\r\n";
    TRegFileData data = TRegFileData::Parse(text);
    std::string port;
    ASSERT_TRUE(DecodeStringData(*data.FindValue(SetupKey, "ftp port"), port));
    EXPECT_EQ(port, "2121");
    EXPECT_EQ(*data.FindValue("HKEY_LOCAL_MACHINE\\Software\\Other", "Count"), "dword:0000002a");
    EXPECT_EQ(*data.FindValue("HKEY_LOCAL_MACHINE\\Software\\Other", ""), "\"default\"");

    data.SetValue(SetupKey, "FTP Port", EncodeStringData("21"));
    EXPECT_EQ(data.Serialize(),
              "Windows Registry Editor Version 5.00\n\n"
              "; kept comment\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
              "\"Bin\"=hex:01,02,\\\n"
              "  03,04\n"
              "\"Count\"=dword:0000002a\n"
              "@=\"default\"\n"
              "garbage line\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\FTP Server\\Setup]\n"
              "\"FTP Port\"=\"21\"\n\n");
}

TEST(RegFileData, KeysListAndDeleteWithEverythingBelow) {
    TRegFileData data = TRegFileData::Parse(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n@=\"lib.so\"\n\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{2}]\n@=\"Users Object\"\n\n"
        "[HKEY_CLASSES_ROOT\\FTPServerX.User]\n\n");
    EXPECT_TRUE(data.KeyExists("HKEY_CLASSES_ROOT\\CLSID"));  // implied by the keys below it
    EXPECT_TRUE(data.KeyExists("hkey_classes_root\\clsid\\{1}"));
    EXPECT_FALSE(data.KeyExists("HKEY_CLASSES_ROOT\\CLS"));
    EXPECT_EQ(data.SubKeyNames("HKEY_CLASSES_ROOT\\CLSID"), (std::vector<std::string>{"{1}", "{2}"}));
    EXPECT_EQ(data.SubKeyNames("HKEY_CLASSES_ROOT"), (std::vector<std::string>{"CLSID", "FTPServerX.User"}));

    EXPECT_TRUE(data.DeleteKey("HKEY_CLASSES_ROOT\\CLSID\\{1}"));
    EXPECT_FALSE(data.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32"));
    EXPECT_TRUE(data.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{2}"));
    EXPECT_FALSE(data.DeleteKey("HKEY_CLASSES_ROOT\\CLSID\\{1}"));
}

TEST(RegFileData, LaterDuplicateWinsAndASetLeavesOneLine) {
    TRegFileData data = TRegFileData::Parse(
        "[HKEY_CURRENT_USER\\K]\n\"A\"=\"1\"\n\"B\"=\"x\"\n\n[HKEY_CURRENT_USER\\K]\n\"a\"=\"2\"\n");
    EXPECT_EQ(*data.FindValue("HKEY_CURRENT_USER\\K", "A"), "\"2\"");
    EXPECT_EQ(data.ValueNames("HKEY_CURRENT_USER\\K"), (std::vector<std::string>{"A", "B"}));
    data.SetValue("HKEY_CURRENT_USER\\K", "A", "\"3\"");
    EXPECT_EQ(data.Serialize(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n\"B\"=\"x\"\n\"a\"=\"3\"\n\n");
}

TEST(RegValueData, TextRoundTripsIncludingLineBreaks) {
    const std::string texts[] = {"", "plain", "back\\slash \"quote\"", "two\r\nlines", "caf\xC3\xA9\nnext",
                                 "\xF0\x9F\x98\x80\n"};
    for (const std::string& text : texts) {
        std::string data = EncodeStringData(text);
        EXPECT_EQ(data.find('\n'), std::string::npos) << text;
        std::string back;
        ASSERT_TRUE(DecodeStringData(data, back)) << data;
        EXPECT_EQ(back, text) << data;
    }
    EXPECT_EQ(EncodeStringData("a\nb"), "hex(1):61,00,0a,00,62,00,00,00");
}

TEST(RegValueData, TypesOfData) {
    const std::pair<std::string, TRegDataType> cases[] = {
        {"\"x\"", TRegDataType::String},          {"dword:00000001", TRegDataType::Integer},
        {"hex(2):25,00,00,00", TRegDataType::ExpandString}, {"hex(1):00,00", TRegDataType::String},
        {"hex:00", TRegDataType::Binary},         {"hex(7):00,00", TRegDataType::Binary},
        {"-", TRegDataType::Unknown},
    };
    for (const auto& [data, type] : cases) EXPECT_EQ(DataTypeOf(data), type) << data;
    std::string text;
    EXPECT_FALSE(DecodeStringData("dword:00000015", text));
    EXPECT_FALSE(DecodeStringData("\"unterminated", text));
    EXPECT_TRUE(DecodeStringData("hex(2):25,00,50,00,41,00,00,00", text));
    EXPECT_EQ(text, "%PA");
    uint32_t value = 0;
    ASSERT_TRUE(DecodeDWordData("dword:0000002A", value));
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(EncodeDWordData(0xFFFFFFFF), "dword:ffffffff");
}

}  // namespace
}  // namespace pellorin
