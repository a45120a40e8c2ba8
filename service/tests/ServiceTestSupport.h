#pragma once
// Helpers of the service tests: a private registry and run folder per test,
// and checks of the raised service errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/config/tests/TempRegistryDir.h"
#include "service/ServiceErrors.h"

namespace pellorin {
class TServiceManager;
}

namespace pellorin::test {

// A temporary folder that PELLORIN_REGISTRY_DIR names while the object lives
// (registry files, and the supervisor's run folder "run" below it), with the
// supervisor chosen as service manager.
class TServiceTestFolder : public TTempRegistryDir {
public:
    TServiceTestFolder();
    ~TServiceTestFolder();
};

// Writes the file and gives it the mode.
void WriteText(const std::string& fileName, const std::string& text, unsigned mode = 0644);

// The operation raises EOSError with the code and exactly its text.
void ExpectServiceError(const std::function<void()>& operation, int code);

// Runs the check in a child process whose user may not change the service
// registrations (root drops to "nobody"); returns the child's exit status.
int RunUnprivileged(const std::function<int()>& check);

// The error cases both back ends answer alike. makeRunning brings the
// installed service into the state running; the service is stopped and
// removed again by the caller.
void ExpectCommonServiceErrors(TServiceManager& manager, const std::string& programPath,
                               const std::function<void()>& makeRunning);

}  // namespace pellorin::test
