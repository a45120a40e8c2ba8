#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/ipc/CommaList.h"
#include "core/ipc/ShortText.h"

namespace pellorin {
namespace {

TEST(ShortText, WritesLengthByteAndCutsToTheBlock) {
    struct TCase {
        std::string Text;
        size_t BlockSize;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {"", 255, ""},
        {"hello", 255, "hello"},
        {std::string(254, 'x'), 255, std::string(254, 'x')},
        {std::string(300, 'y'), 255, std::string(254, 'y')},
        {std::string(300, 'z'), 1000, std::string(255, 'z')},  // one length byte: never more than 255
        {"abc", 3, "ab"},
        {std::string("a\0b", 3), 255, std::string("a\0b", 3)},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> block(c.BlockSize, 0xEE);
        WriteShortText(block.data(), block.size(), c.Text);
        EXPECT_EQ(block[0], c.Expected.size()) << c.Text.size();
        EXPECT_EQ(ReadShortText(block.data(), block.size()), c.Expected) << c.Text.size();
    }
}

TEST(ShortText, LeavesTheRestOfTheBlockAndReadsOnlyTheLength) {
    std::array<uint8_t, 8> block{};
    WriteShortText(block.data(), block.size(), "longer");
    WriteShortText(block.data(), block.size(), "ab");
    EXPECT_EQ(ReadShortText(block.data(), block.size()), "ab");
    EXPECT_EQ(block[3], 'n');
}

TEST(ShortText, LengthByteBeyondTheBlockIsReadAsTheBlockAllows) {
    std::array<uint8_t, 5> block{255, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(ReadShortText(block.data(), block.size()), "abcd");
}

TEST(CommaList, WritesItemsQuotingOnlyWhereNeeded) {
    struct TCase {
        std::vector<std::string> Items;
        std::string Text;
    };
    const std::vector<TCase> cases = {
        {{}, ""},
        {{"127.0.0.1", "1", "10:15:00"}, "127.0.0.1,1,10:15:00"},
        {{"10.0.0.2", "12", "10:15:00 AM"}, "10.0.0.2,12,\"10:15:00 AM\""},
        {{"3", "Anna Maria"}, "3,\"Anna Maria\""},
        {{"3", "a,b"}, "3,\"a,b\""},
        {{"3", "say \"hi\""}, "3,\"say \"\"hi\"\"\""},
        {{"3", "tab\there"}, "3,\"tab\there\""},
        {{"3", ""}, "3,"},
        {{"", "x"}, ",x"},
        {{"3", "retr"}, "3,retr"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CommaList(c.Items), c.Text);
        EXPECT_EQ(SplitCommaList(c.Text), c.Items) << c.Text;
    }
}

TEST(CommaList, SplitsHandWrittenText) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Items;
    };
    const std::vector<TCase> cases = {
        {"a b", {"a", "b"}},              // an unquoted blank separates
        {"  a ,  b  ", {"a", "b"}},       // blanks around items and commas are skipped
        {"a,,b", {"a", "", "b"}},
        {",", {"", ""}},
        {"a, ", {"a"}},                   // a comma ends the text only when it is the last character
        {"\"open", {"open"}},             // a missing closing quote ends at the end
        {"\"a\"b", {"a", "b"}},
        {"\"\"", {""}},
        {"\"x\"\"\"", {"x\""}},
        {"\x01\x02" "a", {"a"}},
        {"1\r\n2", {"1", "2"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(SplitCommaList(c.Text), c.Items) << c.Text;
}

TEST(CommaList, AnyItemsOfTwoOrMoreReadBack) {
    const std::vector<std::vector<std::string>> lists = {
        {"", ""},
        {" lead", "trail "},
        {"\"", ","},
        {"a\"b\"c", "x y z", "q"},
        {std::string("nul\0in", 6), "x"},
    };
    for (const auto& items : lists) EXPECT_EQ(SplitCommaList(CommaList(items)), items) << CommaList(items);
}

}  // namespace
}  // namespace pellorin
