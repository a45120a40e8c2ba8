#include "service/ProblemReport.h"

#include <iostream>

namespace pellorin {

void TProblemReport::Report(const std::string& message) {
    std::lock_guard guard(FLock);
    if (message == FLast) return;
    FLast = message;
    std::cerr << "pellorinnt: " << message << std::endl;
}

void TProblemReport::Clear() {
    std::lock_guard guard(FLock);
    FLast.clear();
}

}  // namespace pellorin
