#include "core/ftp/FileTimeText.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/base/StrUtils.h"

namespace pellorin {

namespace {

using namespace std::chrono;

struct TStampParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

// The part of text at [start, start + length) as a number; a part cut short
// by the end of text takes what is there, a missing one counts as 0.
bool ReadPart(std::string_view text, std::size_t start, std::size_t length, int& value) {
    value = 0;
    if (start >= text.size()) return true;
    std::string_view digits = text.substr(start, length);
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::optional<TStampParts> ReadParts(std::string_view text) {
    TStampParts parts;
    if (!ReadPart(text, 0, 4, parts.Year) || !ReadPart(text, 4, 2, parts.Month) ||
        !ReadPart(text, 6, 2, parts.Day) || !ReadPart(text, 8, 2, parts.Hour) ||
        !ReadPart(text, 10, 2, parts.Minute) || !ReadPart(text, 12, 2, parts.Second))
        return std::nullopt;
    year_month_day date{year{parts.Year}, month{static_cast<unsigned>(parts.Month)},
                        day{static_cast<unsigned>(parts.Day)}};
    if (parts.Year < 1 || !date.ok() || parts.Hour > 23 || parts.Minute > 59 || parts.Second > 59)
        return std::nullopt;
    return parts;
}

bool AllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string UtcTimeText(TFileTime time) {
    auto seconds = floor<std::chrono::seconds>(time);
    auto days = floor<std::chrono::days>(seconds);
    year_month_day date{days};
    hh_mm_ss clock{seconds - days};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<TFileTime> ParseMdtmTime(std::string_view text) {
    std::optional<TStampParts> parts = ReadParts(text);
    if (!parts) return std::nullopt;
    sys_days date{year{parts->Year} / month{static_cast<unsigned>(parts->Month)} /
                  day{static_cast<unsigned>(parts->Day)}};
    return time_point_cast<TFileTime::duration>(date + hours{parts->Hour} + minutes{parts->Minute} +
                                                std::chrono::seconds{parts->Second});
}

std::optional<TFileTime> ParseStampTime(std::string_view text) {
    if (text.size() < 14 || !AllDigits(text.substr(0, 14))) return std::nullopt;
    std::optional<TStampParts> parts = ReadParts(text.substr(0, 14));
    std::string rest = Trim(text.substr(14));
    int64_t milliseconds = 0;
    if (!parts || rest.empty() || !AllDigits(rest) || !TryStrToInt64(rest, milliseconds) || milliseconds > 999)
        return std::nullopt;
    std::tm local{};
    local.tm_year = parts->Year - 1900;
    local.tm_mon = parts->Month - 1;
    local.tm_mday = parts->Day;
    local.tm_hour = parts->Hour;
    local.tm_min = parts->Minute;
    local.tm_sec = parts->Second;
    local.tm_isdst = -1;  // the rules of that day decide
    std::time_t moment = std::mktime(&local);
    return system_clock::from_time_t(moment) + std::chrono::milliseconds{milliseconds};
}

}  // namespace pellorin
