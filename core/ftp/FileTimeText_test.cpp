// Time stamp texts of MDTM (UTC) and SITE STAMP (local time).
#include "core/ftp/FileTimeText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace pellorin {
namespace {

using namespace std::chrono;

TFileTime Utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(FileTimeText, UtcText) {
    EXPECT_EQ(UtcTimeText(Utc(2001, 2, 3, 4, 5, 6)), "20010203040506");
    EXPECT_EQ(UtcTimeText(Utc(1969, 12, 31, 23, 59, 59)), "19691231235959");
    EXPECT_EQ(UtcTimeText(Utc(2024, 2, 29, 0, 0, 0) + milliseconds{999}), "20240229000000");
}

TEST(FileTimeText, MdtmTimes) {
    struct TCase {
        const char* text;
        bool valid;
        const char* asUtc;
    };
    const TCase cases[] = {
        {"20010203040506", true, "20010203040506"},
        {"20010203040506xyz", true, "20010203040506"},  // text after the seconds is ignored
        {"20010203", true, "20010203000000"},           // missing parts count as 0
        {"200102030405", true, "20010203040500"},
        {"2001xx", false, ""},
        {"2001", false, ""},  // month 0
        {"20010230120000", false, ""},
        {"20010203240000", false, ""},
        {"20010203006000", false, ""},
        {"00000101000000", false, ""},
        {"", false, ""},
        {"\"20010203\"", false, ""},
    };
    for (const TCase& c : cases) {
        std::optional<TFileTime> time = ParseMdtmTime(c.text);
        ASSERT_EQ(time.has_value(), c.valid) << c.text;
        if (time) {
            EXPECT_EQ(UtcTimeText(*time), c.asUtc) << c.text;
        }
    }
}

TEST(FileTimeText, StampTimesAreLocal) {
    std::optional<TFileTime> time = ParseStampTime("20200704120000250");
    ASSERT_TRUE(time.has_value());
    std::time_t seconds = system_clock::to_time_t(*time);
    std::tm local{};
    ASSERT_NE(localtime_r(&seconds, &local), nullptr);
    EXPECT_EQ(local.tm_year, 120);
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 4);
    EXPECT_EQ(local.tm_hour, 12);
    EXPECT_EQ(duration_cast<milliseconds>(time->time_since_epoch()).count() % 1000, 250);
}

TEST(FileTimeText, StampFormat) {
    struct TCase {
        const char* text;
        bool valid;
    };
    const TCase cases[] = {
        {"20200101120000000", true}, {"20200101120000 7", true},  {"20200101235959999", true},
        {"20200101120000", false},   {"2020010112000", false},    {"20200101120000abc", false},
        {"20200101120000-1", false}, {"202001011200001000", false}, {"20201301120000000", false},
        {"20200101250000000", false}, {"2020a101120000000", false}, {"", false},
    };
    for (const TCase& c : cases) EXPECT_EQ(ParseStampTime(c.text).has_value(), c.valid) << c.text;
}

}  // namespace
}  // namespace pellorin
