#include "service/ServiceLogFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/InOutError.h"
#include "service/LocalTimeText.h"

namespace pellorin {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& fileName, int error) {
    throw EInOutError(std::string(what) + " " + fileName + ": " + std::strerror(error));
}

}  // namespace

std::string LogFileName(const std::string& programPath, const std::tm& when) {
    return programPath + "_logs/" + DateStampText(when) + ".txt";
}

std::string LogLineText(const std::string& text, const std::tm& when) {
    return ShortDateText(when) + " " + LongTimeText(when) + " - " + text;
}

void AppendLogLine(const std::string& fileName, const std::string& line) {
    std::FILE* file = std::fopen(fileName.c_str(), "ab");
    if (!file) Fail("Cannot open log file", fileName, errno);
    const std::string bytes = line + "\r\n";
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) Fail("Cannot write log file", fileName, error);
}

}  // namespace pellorin
