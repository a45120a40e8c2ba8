// The error texts of the service operations.
#include <gtest/gtest.h>

#include <cerrno>

#include "service/ServiceErrors.h"

namespace pellorin {
namespace {

TEST(ServiceErrors, CarryTheNumberAndTheSystemsText) {
    const struct {
        int Code;
        const char* Message;
    } cases[] = {
        {ERROR_ACCESS_DENIED, "System Error.  Code: 5.\nAccess is denied."},
        {ERROR_SERVICE_ALREADY_RUNNING, "System Error.  Code: 1056.\nAn instance of the service is already running."},
        {ERROR_SERVICE_DOES_NOT_EXIST,
         "System Error.  Code: 1060.\nThe specified service does not exist as an installed service."},
        {ERROR_SERVICE_NOT_ACTIVE, "System Error.  Code: 1062.\nThe service has not been started."},
        {ERROR_SERVICE_MARKED_FOR_DELETE, "System Error.  Code: 1072.\nThe specified service has been marked for deletion."},
        {ERROR_SERVICE_EXISTS, "System Error.  Code: 1073.\nThe specified service already exists."},
    };
    for (const auto& c : cases) {
        EOSError error = ServiceError(c.Code);
        EXPECT_EQ(error.ErrorCode(), c.Code);
        EXPECT_EQ(error.Message(), c.Message);
    }
    EXPECT_EQ(ServiceError(ERROR_INTERNAL_ERROR, "systemctl enable: bus down").Message(),
              "System Error.  Code: 1359.\nAn internal error occurred.\nsystemctl enable: bus down");
}

TEST(ServiceErrors, SystemCallFailuresGetTheServiceNumbers) {
    const struct {
        int Errno;
        int Code;
    } cases[] = {{ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED}, {EPERM, ERROR_ACCESS_DENIED},
                 {ENOEXEC, ERROR_BAD_EXE_FORMAT}, {ENOSPC, ERROR_INTERNAL_ERROR}};
    for (const auto& c : cases) EXPECT_EQ(ServiceErrorOfErrno(c.Errno).ErrorCode(), c.Code) << c.Errno;
    EXPECT_EQ(ServiceErrorOfErrno(ENOSPC).Message(),
              "System Error.  Code: 1359.\nAn internal error occurred.\nNo space left on device");
}

}  // namespace
}  // namespace pellorin
