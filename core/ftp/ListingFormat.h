#pragma once
// Lines of LIST and NLST replies. Clients parse listings by column, so every
// line starts from a fixed template and size, date and name go to fixed
// columns (counted from 1 below):
//
// UNIX style   "-rw-r--r--   1 user     group           0 Oct 22 11:15 name"
//              kind in column 1, size ending in column 41, date in 43 to 54,
//              name from column 56.
// Windows style "03-24-99  06:13PM       <DIR>              name"
//              date and time in 1 to 17, "<DIR>" in 25 to 29, file size
//              ending in column 41, name from column 43.
//
// Every function is pure: the caller passes the entries and the current local
// time. Lines end with CR LF.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace pellorin {

// A local date and time, broken down (Month 1 to 12, Hour 0 to 23).
struct TListingTime {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
};

// The local time of a point in time (as the file system or clock gives it).
TListingTime ListingTimeOf(std::time_t time);
TListingTime ListingTimeOf(std::chrono::system_clock::time_point time);

// One entry as the directory view holds it (a shortcut entry carries its
// target's kind, size and date).
struct TListingEntry {
    std::string Name;
    bool IsDirectory = false;
    std::uint64_t Size = 0;
    TListingTime Date;
};

// The decimal value left-padded with pad to width; a value with more digits
// than width becomes width times "9".
std::string FitNumber(std::uint64_t value, std::size_t width, char pad);

// One UNIX-style line. now decides between the "Mmm dd HH:MM" form (same
// year) and the "Mmm dd  yyyy" form.
std::string UnixListingLine(const TListingEntry& entry, const TListingTime& now);

// One Windows-style line.
std::string WindowsListingLine(const TListingEntry& entry);

// Append the lines of the entries whose names match mask (MatchesFileMask)
// to stream, in the given order.
void BuildUnixListing(std::string& stream, std::span<const TListingEntry> entries,
                      std::string_view mask, const TListingTime& now);
void BuildWindowsListing(std::string& stream, std::span<const TListingEntry> entries,
                         std::string_view mask);

// Append every name followed by CR LF (NLST applies no mask).
void BuildNameList(std::string& stream, std::span<const TListingEntry> entries);

}  // namespace pellorin
