#include "service/ServiceErrors.h"

#include <cerrno>
#include <cstring>

namespace pellorin {

namespace {

struct TErrorText {
    int Code;
    std::string_view Text;
};

constexpr TErrorText ErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the start or control request in a timely fashion."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_SERVICE_DISABLED,
     "The service cannot be started, either because it is disabled or because it has no enabled devices associated "
     "with it."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_INTERNAL_ERROR, "An internal error occurred."},
};

struct TErrnoCode {
    int Errno;
    int Code;
};

constexpr TErrnoCode ErrnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_FILE_NOT_FOUND},   {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},   {EROFS, ERROR_ACCESS_DENIED},      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EAGAIN, ERROR_NOT_ENOUGH_MEMORY}, {ENOEXEC, ERROR_BAD_EXE_FORMAT}, {ENAMETOOLONG, ERROR_INVALID_NAME},
    {ETIMEDOUT, ERROR_SERVICE_REQUEST_TIMEOUT},
};

}  // namespace

std::string_view ServiceErrorText(int code) {
    for (const TErrorText& entry : ErrorTexts)
        if (entry.Code == code) return entry.Text;
    return {};
}

EOSError ServiceError(int code, std::string_view detail) {
    std::string message = "System Error.  Code: " + std::to_string(code) + ".\n" + std::string(ServiceErrorText(code));
    if (!detail.empty()) message += "\n" + std::string(detail);
    return EOSError(code, message);
}

EOSError ServiceErrorOfErrno(int error) {
    for (const TErrnoCode& entry : ErrnoCodes)
        if (entry.Errno == error) return ServiceError(entry.Code);
    char buffer[256];
    return ServiceError(ERROR_INTERNAL_ERROR, strerror_r(error, buffer, sizeof buffer));
}

}  // namespace pellorin
