#pragma once
// TProblemReport: a recurring problem of the service that must not stop it
// (a log file that cannot be written, a notification block that cannot be
// made), told on standard error once each time it starts or changes rather
// than with every line that meets it. Thread-safe.
#include <mutex>
#include <string>

namespace pellorin {

class TProblemReport {
public:
    // Writes "pellorinnt: " + message unless it is the problem told last.
    void Report(const std::string& message);
    // The problem is gone: the next one is told again.
    void Clear();

private:
    std::mutex FLock;
    std::string FLast;
};

}  // namespace pellorin
