#pragma once
// The machine's local date and time as the service writes them: the short
// date and the long time of the locale's LC_TIME conventions (strftime's "%x"
// and "%X"; "03/14/25" and "13:05:09" in the C locale), and "yyyymmdd" for
// daily file names. The program sets its LC_TIME locale from the environment
// at start.
#include <ctime>
#include <string>

namespace pellorin {

std::tm LocalTime(std::time_t when);
std::string ShortDateText(const std::tm& when);
std::string LongTimeText(const std::tm& when);
// "20250314"
std::string DateStampText(const std::tm& when);

}  // namespace pellorin
