#pragma once
// Operating-system error: a system call failed. EOSError(code) reads
// "System Error.  Code: <code>." followed by a line break and the system's own
// text for the errno value; ErrorCode() gives the number.
#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/Exception.h"

namespace pellorin {

class EOSError : public Exception {
public:
    explicit EOSError(int errorCode)
        : EOSError(errorCode, "System Error.  Code: " + std::to_string(errorCode) + ".\n" + SystemText(errorCode)) {}
    EOSError(int errorCode, std::string message) : Exception(std::move(message)), FErrorCode(errorCode) {}

    int ErrorCode() const noexcept { return FErrorCode; }

private:
    static std::string SystemText(int errorCode) {
        char buffer[256];
        // GNU strerror_r may return a static text instead of filling buffer.
        return strerror_r(errorCode, buffer, sizeof buffer);
    }

    int FErrorCode;
};

}  // namespace pellorin
