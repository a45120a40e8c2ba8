#include "core/ftp/ListingFormat.h"

#include <algorithm>
#include <cstdio>

#include "core/ftp/Mask.h"

namespace pellorin {

namespace {

constexpr std::string_view kUnixTemplate = "-rw-r--r--   1 user     group           0 Oct 22 11:15 ";
constexpr std::string_view kWindowsTemplate = "03-24-99  06:13PM       <DIR> 9999999999 ";
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kLineEnd = "\r\n";

// Columns are counted from 1, as in the layouts above.
void Put(std::string& line, std::size_t firstColumn, std::string_view text) {
    line.replace(firstColumn - 1, text.size(), text);
}

const char* MonthName(int month) {
    return (month >= 1 && month <= 12) ? kMonthNames[month - 1] : "???";
}

// Twelve characters for columns 43 to 54.
std::string UnixDate(const TListingTime& date, const TListingTime& now) {
    char text[64];
    if (date.Year == now.Year)
        std::snprintf(text, sizeof text, "%s %02d %02d:%02d", MonthName(date.Month), date.Day,
                      date.Hour, date.Minute);
    else
        std::snprintf(text, sizeof text, "%s %02d  %04d", MonthName(date.Month), date.Day,
                      std::clamp(date.Year, 0, 9999));
    return text;
}

// Seventeen characters for columns 1 to 17: "mm-dd-yy  hh:mmAM".
std::string WindowsDate(const TListingTime& date) {
    int hour12 = date.Hour % 12 == 0 ? 12 : date.Hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d  %02d:%02d%s", date.Month, date.Day,
                  ((date.Year % 100) + 100) % 100, hour12, date.Minute, date.Hour < 12 ? "AM" : "PM");
    return text;
}

// UNIX-style size: last digit in column 41. Up to 11 digits keep the blank
// after "group"; a longer number widens the line instead of running into the
// group name, so clients that split at blanks still read every field.
void PutUnixSize(std::string& line, std::uint64_t size) {
    constexpr std::size_t kGroupEnd = 29, kSizeEnd = 41;
    std::string digits = std::to_string(size);
    std::size_t room = kSizeEnd - kGroupEnd - 1;
    if (digits.size() > room) line.insert(kSizeEnd, digits.size() - room, ' ');
    std::size_t end = kSizeEnd + (digits.size() > room ? digits.size() - room : 0);
    Put(line, end - digits.size() + 1, digits);
}

}  // namespace

TListingTime ListingTimeOf(std::time_t time) {
    std::tm parts{};
    if (localtime_r(&time, &parts) == nullptr) return {};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

TListingTime ListingTimeOf(std::chrono::system_clock::time_point time) {
    return ListingTimeOf(std::chrono::system_clock::to_time_t(time));
}

std::string FitNumber(std::uint64_t value, std::size_t width, char pad) {
    std::string digits = std::to_string(value);
    if (digits.size() > width) return std::string(width, '9');
    return std::string(width - digits.size(), pad) + digits;
}

std::string UnixListingLine(const TListingEntry& entry, const TListingTime& now) {
    std::string line(kUnixTemplate);
    if (entry.IsDirectory) line[0] = 'd';
    PutUnixSize(line, entry.Size);
    // The date sits 13 columns before the end whatever the size did.
    Put(line, line.size() - 12, UnixDate(entry.Date, now));
    line += entry.Name;
    line += kLineEnd;
    return line;
}

std::string WindowsListingLine(const TListingEntry& entry) {
    std::string line(kWindowsTemplate);
    if (entry.IsDirectory) {
        Put(line, 30, std::string(12, ' '));
    } else {
        Put(line, 25, std::string(5, ' '));
        Put(line, 30, FitNumber(entry.Size, 12, ' '));
    }
    Put(line, 1, WindowsDate(entry.Date));
    line += ' ';
    line += entry.Name;
    line += kLineEnd;
    return line;
}

void BuildUnixListing(std::string& stream, std::span<const TListingEntry> entries,
                      std::string_view mask, const TListingTime& now) {
    for (const TListingEntry& entry : entries)
        if (MatchesFileMask(entry.Name, mask)) stream += UnixListingLine(entry, now);
}

void BuildWindowsListing(std::string& stream, std::span<const TListingEntry> entries,
                         std::string_view mask) {
    for (const TListingEntry& entry : entries)
        if (MatchesFileMask(entry.Name, mask)) stream += WindowsListingLine(entry);
}

void BuildNameList(std::string& stream, std::span<const TListingEntry> entries) {
    for (const TListingEntry& entry : entries) {
        stream += entry.Name;
        stream += kLineEnd;
    }
}

}  // namespace pellorin
