#include "core/ftp/ListArgument.h"

#include <gtest/gtest.h>

#include <set>

namespace pellorin {
namespace {

// A tree with the directories sub, sub/deep and the root.
bool Probe(const std::string& path) {
    static const std::set<std::string> dirs = {"/", "sub", "sub/", "/sub", "/sub/", "sub/deep", "sub/deep/",
                                               "..", "../"};
    return dirs.count(path) > 0;
}

struct TArgumentCase {
    const char* Arg;
    bool Send;
    const char* Directory;
    const char* Mask;
};

TEST(ListArgumentTest, Table) {
    const TArgumentCase cases[] = {
        {"", true, "", "*.*"},
        {"-al", true, "", "*.*"},
        {"-AL", true, "", "*.*"},
        {"-l", true, "", "-l"},
        {"-la", true, "", "-la"},
        {"*.txt", true, "", "*.txt"},
        {"sub", true, "sub", "*.*"},
        {"sub/deep", true, "sub/deep", "*.*"},
        {"sub\\deep", true, "sub/deep", "*.*"},
        {"/", true, "/", "*.*"},
        {"..", true, "..", "*.*"},
        {"sub/*.txt", true, "sub/", "*.txt"},
        {"sub\\*.txt", true, "sub/", "*.txt"},
        {"sub/deep/a?.log", true, "sub/deep/", "a?.log"},
        {"/*.txt", true, "/", "*.txt"},
        {"sub/", true, "sub/", "*.*"},
        {"nosuchdir/*.txt", false, "nosuchdir/", "*.txt"},
        {"nosuchdir/", false, "nosuchdir/", "*.*"},
    };
    for (const TArgumentCase& c : cases) {
        TListTarget target = ParseListArgument(c.Arg, Probe);
        EXPECT_EQ(target.Send, c.Send) << c.Arg;
        EXPECT_EQ(target.Directory, c.Directory) << c.Arg;
        EXPECT_EQ(target.Mask, c.Mask) << c.Arg;
    }
}

}  // namespace
}  // namespace pellorin
