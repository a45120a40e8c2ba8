#include "core/ftp/ListingFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace pellorin {
namespace {

const TListingTime kNow{2024, 6, 15, 14, 30};

TListingEntry File(std::string name, std::uint64_t size, TListingTime date) {
    return {std::move(name), false, size, date};
}
TListingEntry Dir(std::string name, TListingTime date) { return {std::move(name), true, 0, date}; }

struct TLineCase {
    TListingEntry Entry;
    const char* Line;
};

TEST(ListingFormatTest, UnixLines) {
    const TLineCase cases[] = {
        {File("a.txt", 1234, {2024, 6, 15, 9, 5}),
         "-rw-r--r--   1 user     group        1234 Jun 15 09:05 a.txt\r\n"},
        {File("old.txt", 1234, {2019, 3, 5, 23, 59}),
         "-rw-r--r--   1 user     group        1234 Mar 05  2019 old.txt\r\n"},
        {Dir("sub", {2024, 1, 2, 0, 0}),
         "drw-r--r--   1 user     group           0 Jan 02 00:00 sub\r\n"},
        {Dir("..", {2024, 12, 31, 12, 0}),
         "drw-r--r--   1 user     group           0 Dec 31 12:00 ..\r\n"},
        {File("zero", 0, {2023, 12, 31, 23, 59}),
         "-rw-r--r--   1 user     group           0 Dec 31  2023 zero\r\n"},
        {File("big", 12345678901ULL, {2024, 2, 29, 8, 1}),
         "-rw-r--r--   1 user     group 12345678901 Feb 29 08:01 big\r\n"},
        {File("name with blanks", 7, {2025, 7, 4, 10, 20}),
         "-rw-r--r--   1 user     group           7 Jul 04  2025 name with blanks\r\n"},
    };
    for (const TLineCase& c : cases) EXPECT_EQ(UnixListingLine(c.Entry, kNow), c.Line);
}

TEST(ListingFormatTest, UnixMonthNamesAreFixedEnglish) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month) {
        std::string line = UnixListingLine(File("f", 1, {2024, month, 1, 0, 0}), kNow);
        EXPECT_EQ(line.substr(42, 3), months[month - 1]);
    }
}

TEST(ListingFormatTest, UnixColumnsStayFixed) {
    std::string line = UnixListingLine(File("a.txt", 1234, {2024, 6, 15, 9, 5}), kNow);
    EXPECT_EQ(line[0], '-');
    EXPECT_EQ(line[13], '1');                 // column 14
    EXPECT_EQ(line.substr(15, 4), "user");    // columns 16 to 19
    EXPECT_EQ(line.substr(24, 5), "group");   // columns 25 to 29
    EXPECT_EQ(line.substr(37, 4), "1234");    // last digit in column 41
    EXPECT_EQ(line.substr(42, 12), "Jun 15 09:05");
    EXPECT_EQ(line[54], ' ');
    EXPECT_EQ(line.substr(55), "a.txt\r\n");
}

TEST(ListingFormatTest, UnixSizesTooWideForTheColumnKeepEveryFieldApart) {
    // 12 and more digits would run into the group name; the line widens.
    EXPECT_EQ(UnixListingLine(File("huge", 123456789012ULL, {2024, 6, 1, 1, 2}), kNow),
              "-rw-r--r--   1 user     group 123456789012 Jun 01 01:02 huge\r\n");
    EXPECT_EQ(UnixListingLine(File("max", 18446744073709551615ULL, {2020, 6, 1, 1, 2}), kNow),
              "-rw-r--r--   1 user     group 18446744073709551615 Jun 01  2020 max\r\n");
}

TEST(ListingFormatTest, WindowsLines) {
    const TLineCase cases[] = {
        {File("a.txt", 1234, {2024, 6, 15, 9, 5}),
         "06-15-24  09:05AM                    1234 a.txt\r\n"},
        {Dir("sub", {1999, 3, 24, 18, 13}),
         "03-24-99  06:13PM       <DIR>             sub\r\n"},
        {File("noon", 1, {2000, 1, 1, 12, 0}),
         "01-01-00  12:00PM                       1 noon\r\n"},
        {File("midnight", 1, {2009, 10, 9, 0, 30}),
         "10-09-09  12:30AM                       1 midnight\r\n"},
        {File("twelve", 999999999999ULL, {2024, 6, 15, 13, 7}),
         "06-15-24  01:07PM            999999999999 twelve\r\n"},
        {File("thirteen", 1234567890123ULL, {2024, 6, 15, 23, 59}),
         "06-15-24  11:59PM            999999999999 thirteen\r\n"},
    };
    for (const TLineCase& c : cases) EXPECT_EQ(WindowsListingLine(c.Entry), c.Line);
}

TEST(ListingFormatTest, WindowsColumnsStayFixed) {
    std::string dir = WindowsListingLine(Dir("sub", {2024, 6, 15, 9, 5}));
    EXPECT_EQ(dir.substr(24, 5), "<DIR>");  // columns 25 to 29
    EXPECT_EQ(dir.substr(42), "sub\r\n");   // name after column 42
    std::string file = WindowsListingLine(File("a.txt", 1234, {2024, 6, 15, 9, 5}));
    EXPECT_EQ(file.substr(24, 5), "     ");
    EXPECT_EQ(file.substr(37, 4), "1234");  // last digit in column 41
    EXPECT_EQ(file.substr(42), "a.txt\r\n");
}

TEST(ListingFormatTest, FitNumber) {
    EXPECT_EQ(FitNumber(0, 12, ' '), "           0");
    EXPECT_EQ(FitNumber(1234, 6, '0'), "001234");
    EXPECT_EQ(FitNumber(999999, 6, ' '), "999999");
    EXPECT_EQ(FitNumber(1000000, 6, ' '), "999999");
    EXPECT_EQ(FitNumber(18446744073709551615ULL, 12, ' '), "999999999999");
}

TEST(ListingFormatTest, BuildersApplyTheMaskInEntryOrder) {
    std::vector<TListingEntry> entries = {Dir("..", kNow), File("b.txt", 2, kNow), File("a.log", 1, kNow),
                                          File("A.TXT", 3, kNow)};
    std::string unixStyle;
    BuildUnixListing(unixStyle, entries, "*.txt", kNow);
    EXPECT_EQ(unixStyle, UnixListingLine(entries[1], kNow) + UnixListingLine(entries[3], kNow));

    std::string all;
    BuildWindowsListing(all, entries, "*.*");
    EXPECT_EQ(all, WindowsListingLine(entries[0]) + WindowsListingLine(entries[1]) +
                       WindowsListingLine(entries[2]) + WindowsListingLine(entries[3]));

    std::string none;
    BuildUnixListing(none, entries, "-l", kNow);
    EXPECT_EQ(none, "");
}

TEST(ListingFormatTest, NameListIgnoresMasks) {
    std::vector<TListingEntry> entries = {Dir("..", kNow), File("b.txt", 2, kNow), File("a.log", 1, kNow)};
    std::string names;
    BuildNameList(names, entries);
    EXPECT_EQ(names, "..\r\nb.txt\r\na.log\r\n");
}

TEST(ListingFormatTest, LocalTimeOfATimeStamp) {
    const char* saved = std::getenv("TZ");
    std::string savedZone = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    TListingTime time = ListingTimeOf(1718451900);  // 2024-06-15 11:45:00 UTC
    if (saved) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
    tzset();
    EXPECT_EQ(time.Year, 2024);
    EXPECT_EQ(time.Month, 6);
    EXPECT_EQ(time.Day, 15);
    EXPECT_EQ(time.Hour, 11);
    EXPECT_EQ(time.Minute, 45);
}

}  // namespace
}  // namespace pellorin
