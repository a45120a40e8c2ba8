// The argument styles of the SITE subcommands and the RIGHTS argument.
#include "core/ftp/SiteArguments.h"

#include <gtest/gtest.h>

#include "core/base/Exception.h"

namespace pellorin {
namespace {

TEST(SiteArguments, Words) {
    struct TCase {
        const char* text;
        int n;
        const char* word;
    };
    const TCase cases[] = {
        {"a.txt b.txt", 1, "a.txt"}, {"a.txt b.txt", 2, "b.txt"}, {"  a.txt    b.txt  ", 2, "b.txt"},
        {"a.txt", 2, ""},            {"", 1, ""},                 {"one two three", 3, "three"},
    };
    for (const TCase& c : cases) EXPECT_EQ(WordOf(c.text, c.n), c.word) << c.text << " " << c.n;
}

TEST(SiteArguments, Options) {
    struct TCase {
        const char* text;
        char letter;
        bool has;
        const char* value;
    };
    const TCase cases[] = {
        {"/s:a.txt /d:sub", 's', true, "a.txt"},
        {"/s:a.txt /d:sub", 'd', true, "sub"},
        {"/S:a.txt /D:sub", 'd', true, "sub"},               // letters in any case
        {"/s:my file.txt /d:sub dir", 's', true, "my file.txt"},  // ends at a blank before "/"
        {"/s:my file.txt /d:sub dir", 'd', true, "sub dir"},
        {"/d:/pub/in /s:x", 'd', true, "/pub/in"},
        {"/s:  a.txt   /d:b", 's', true, "a.txt"},           // trimmed
        {"a.txt b.txt", 's', false, ""},
        {"/s:", 's', true, ""},
        {"/s:a /s:b", 's', true, "a"},                       // the first one counts
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(HasOption(c.text, c.letter), c.has) << c.text;
        EXPECT_EQ(OptionOf(c.text, c.letter), c.value) << c.text << " /" << c.letter;
    }
}

TEST(SiteArguments, FileListEndsAtTheNextSlash) {
    EXPECT_EQ(FileListOption("/z:b /f:*.txt *.log /d:sub", 'f'), "*.txt *.log");
    EXPECT_EQ(FileListOption("/f:\"my file.txt\";*.c", 'f'), "\"my file.txt\";*.c");
    EXPECT_EQ(FileListOption("/f:sub/*.txt", 'f'), "sub");
    EXPECT_EQ(FileListOption("backup", 'f'), "");
}

TEST(SiteArguments, RightsChanges) {
    struct TCase {
        const char* text;
        int read, write, list, del;
    };
    const TCase cases[] = {
        {"R-W+", 0, 1, 2, 2},
        {"r+w-l+d-", 1, 0, 1, 0},
        {"L-", 2, 2, 0, 2},
        {"R+R-", 1, 2, 2, 2},  // the first pair naming a right decides
        {"++D+", 2, 2, 2, 1},
    };
    for (const TCase& c : cases) {
        TRightsChange change = ParseRightsArgument(c.text);
        EXPECT_EQ(change.Read, c.read) << c.text;
        EXPECT_EQ(change.Write, c.write) << c.text;
        EXPECT_EQ(change.List, c.list) << c.text;
        EXPECT_EQ(change.Delete, c.del) << c.text;
    }
}

TEST(SiteArguments, RightsErrors) {
    struct TCase {
        const char* text;
        const char* message;
    };
    const TCase cases[] = {
        {"R+W", "Invalid value with RIGHTS command"},
        {"R+W*", "Invalid sign"},
        {"X+", "Invalid parameter"},
        {"RW", "Invalid sign"},
        {"R+ +", "Invalid parameter"},
    };
    for (const TCase& c : cases) {
        try {
            ParseRightsArgument(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), c.message) << c.text;
        }
    }
}

}  // namespace
}  // namespace pellorin
