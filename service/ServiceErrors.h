#pragma once
// The errors of the service operations. Every failure raises EOSError with
// the error number the service control manager gives for it and that
// system's text: "System Error.  Code: 1060." followed by a line break and
// "The specified service does not exist as an installed service.". Both
// service back ends raise the same number for the same failure, so callers
// (the applet, the installer) may test ErrorCode().
#include <string>
#include <string_view>

#include "core/base/OSError.h"

namespace pellorin {

inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_INVALID_NAME = 123;
inline constexpr int ERROR_BAD_EXE_FORMAT = 193;
inline constexpr int ERROR_CANTREAD = 1012;
inline constexpr int ERROR_CANTWRITE = 1013;
inline constexpr int ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr int ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr int ERROR_SERVICE_DISABLED = 1058;
inline constexpr int ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr int ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr int ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr int ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr int ERROR_SERVICE_EXISTS = 1073;
inline constexpr int ERROR_INTERNAL_ERROR = 1359;

// The system's text for one of the numbers above; empty for others.
std::string_view ServiceErrorText(int code);

// The error with its text; detail, when given, follows on a line of its own
// (what a back end knows about the cause, such as systemctl's own message).
EOSError ServiceError(int code, std::string_view detail = {});

// A failed system call of a service operation: the errno value as the
// matching service error number (ENOENT: 2, EACCES and EPERM: 5, ENOEXEC:
// 193, ...); a value without one gives ERROR_INTERNAL_ERROR with the system's
// own text as detail.
EOSError ServiceErrorOfErrno(int error);

}  // namespace pellorin
