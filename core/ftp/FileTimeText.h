#pragma once
// Time stamps as MDTM and SITE STAMP write and read them.
#include <optional>
#include <string>
#include <string_view>

#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

// "yyyymmddhhmmss" of the moment in UTC (seconds cut off, not rounded).
std::string UtcTimeText(TFileTime time);

// The time argument of MDTM, taken as UTC: four digits year, then two digits
// each of month, day, hour, minute and second. Parts missing at the end count
// as 0 (so at least the day must be there to make a date); text after the
// seconds is ignored. nullopt when it does not form a valid date and time.
std::optional<TFileTime> ParseMdtmTime(std::string_view text);

// The time of SITE STAMP, taken as local time: "yyyymmddHHNNSS" followed by
// the milliseconds (the rest of the text, trimmed, a decimal number from 0
// to 999, which must be there). nullopt for anything else.
std::optional<TFileTime> ParseStampTime(std::string_view text);

}  // namespace pellorin
