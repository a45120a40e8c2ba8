#include "core/ftp/Mask.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

struct TMaskCase {
    const char* Mask;
    const char* Name;
    bool Matches;
};

TEST(MaskTest, MatchesByFileMaskRules) {
    const TMaskCase cases[] = {
        {"*.txt", "a.txt", true},
        {"*.txt", "A.TXT", true},
        {"*.TXT", "notes.txt", true},
        {"*.txt", "a.txt.bak", false},
        {"*.txt", "txt", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"a*", "a", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"[abc].txt", "b.txt", true},
        {"[abc].txt", "B.TXT", true},
        {"[abc].txt", "d.txt", false},
        {"[a-f]x", "cx", true},
        {"[a-f]x", "Cx", true},
        {"[A-F]x", "cx", true},
        {"[a-f]x", "gx", false},
        {"[0-9][0-9]", "42", true},
        {"[0-9][0-9]", "4a", false},
        {"[!abc]x", "dx", true},
        {"[!abc]x", "ax", false},
        {"[!abc]x", "Ax", false},
        {"[!a-c]*", "zeta", true},
        {"x[", "x[", true},
        {"file[1", "file[1", true},
        {"*.*", "a.b", true},
        {"*.*", "noext", false},
        {"-l", "-l", true},
        {"-l", "readme", false},
        {"a.txt", "a.txt", true},
        {"a.txt", "a.txtx", false},
    };
    for (const TMaskCase& c : cases)
        EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Matches) << "mask " << c.Mask << " name " << c.Name;
}

TEST(MaskTest, StarDotStarSelectsEveryNameForFileMasks) {
    EXPECT_TRUE(MatchesFileMask("noext", "*.*"));
    EXPECT_TRUE(MatchesFileMask("..", "*.*"));
    EXPECT_TRUE(MatchesFileMask("a.b", "*.*"));
    EXPECT_FALSE(MatchesFileMask("noext", "*.txt"));
}

struct TSplitCase {
    const char* Text;
    std::vector<std::string> Masks;
};

TEST(MaskTest, SplitsFileLists) {
    const TSplitCase cases[] = {
        {"", {"*.*"}},
        {"   ", {"*.*"}},
        {"*.txt", {"*.txt"}},
        {"*.txt,*.log", {"*.txt", "*.log"}},
        {"*.txt;*.log", {"*.txt", "*.log"}},
        {"*.txt *.log", {"*.txt", "*.log"}},
        {" *.txt ,; *.log ", {"*.txt", "*.log"}},
        {"\"my file.txt\",b.txt", {"my file.txt", "b.txt"}},
        {"\"a;b c\"", {"a;b c"}},
    };
    for (const TSplitCase& c : cases) EXPECT_EQ(SplitMaskList(c.Text), c.Masks) << c.Text;
}

}  // namespace
}  // namespace pellorin
