#include "service/LocalTimeText.h"

namespace pellorin {

namespace {

std::string Formatted(const char* format, const std::tm& when) {
    char text[128];
    size_t length = std::strftime(text, sizeof text, format, &when);
    return std::string(text, length);
}

}  // namespace

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

std::string ShortDateText(const std::tm& when) { return Formatted("%x", when); }

std::string LongTimeText(const std::tm& when) { return Formatted("%X", when); }

std::string DateStampText(const std::tm& when) { return Formatted("%Y%m%d", when); }

}  // namespace pellorin
