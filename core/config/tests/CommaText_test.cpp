#include "core/config/CommaText.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

using List = std::vector<std::string>;

struct TRoundTrip {
    List Items;
    std::string Text;
};

// Lists and their stored form; each must convert both ways.
const TRoundTrip RoundTrips[] = {
    {{}, ""},
    {{""}, "\"\""},
    {{"Welcome", "Have fun"}, "Welcome,\"Have fun\""},
    {{"Welcome to my server"}, "\"Welcome to my server\""},
    {{"192.168.1.2", "10.0.0.1"}, "192.168.1.2,10.0.0.1"},
    {{"a,b"}, "\"a,b\""},
    {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
    {{"tab\there"}, "\"tab\there\""},
    {{"a", ""}, "a,"},
    {{"", "a"}, ",a"},
    {{"", ""}, ","},
    {{"x", "", "y"}, "x,,y"},
    {{"\"quoted\""}, "\"\"\"quoted\"\"\""},
};

TEST(CommaText, WritesEachListAsStored) {
    for (const TRoundTrip& c : RoundTrips) EXPECT_EQ(ListToCommaText(c.Items), c.Text) << c.Text;
}

TEST(CommaText, ReadsEachStoredTextBack) {
    for (const TRoundTrip& c : RoundTrips) EXPECT_EQ(CommaTextToList(c.Text), c.Items) << c.Text;
}

// Texts a person might type, and what they read as.
TEST(CommaText, ReadsHandEditedTexts) {
    const std::pair<std::string, List> cases[] = {
        {"a b", {"a", "b"}},
        {"  a ,  b  ", {"a", "b"}},
        {"\"unterminated", {"unterminated"}},
        {"\"a\"b", {"a", "b"}},
        {"\"\"", {""}},
        {"   ", {}},
        {"a,\"\",b", {"a", "", "b"}},
        {"a, ", {"a"}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const auto& [text, items] : cases) EXPECT_EQ(CommaTextToList(text), items) << text;
}

}  // namespace
}  // namespace pellorin
