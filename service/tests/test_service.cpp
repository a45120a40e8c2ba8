// A stand-in for the service program in the supervisor tests: reports start
// pending and running, waits for SIGTERM, then reports stop pending and
// stopped, as the real service does.
//
//   --record FILE   first writes how it was started (session, folder,
//                   descriptors, environment) into FILE
//   --fail-start    reports stopped and ends with exit status 1
//   --ignore-term   ignores SIGTERM and runs until killed
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "service/ServiceStateReporter.h"

extern char** environ;

namespace {

std::string LinkOf(const std::string& path) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// The descriptors open now, as "0 1 2 3".
std::string OpenDescriptors() {
    std::string list;
    for (int fd = 0; fd < 256; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) list += (list.empty() ? "" : " ") + std::to_string(fd);
    return list;
}

void Record(const std::string& fileName) {
    const std::string descriptors = OpenDescriptors();
    std::string temporary = fileName + ".tmp";
    {
        std::ofstream out(temporary);
        char cwd[PATH_MAX];
        mode_t mask = umask(0);
        umask(mask);
        sigset_t blocked;
        sigprocmask(SIG_BLOCK, nullptr, &blocked);
        out << "pid=" << getpid() << "\n"
            << "session leader=" << (getsid(0) == getpid()) << "\n"
            << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "") << "\n"
            << "umask=" << mask << "\n"
            << "term blocked=" << sigismember(&blocked, SIGTERM) << "\n";
        out << "open fds=" << descriptors << "\n";
        for (int fd = 0; fd <= 3; ++fd) out << "fd" << fd << "=" << LinkOf("/proc/self/fd/" + std::to_string(fd)) << "\n";
        for (char** var = environ; *var; ++var) out << "env " << *var << "\n";
    }
    std::rename(temporary.c_str(), fileName.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool failStart = false, ignoreTerm = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--record" && i + 1 < argc) Record(argv[++i]);
        failStart = failStart || arg == "--fail-start";
        ignoreTerm = ignoreTerm || arg == "--ignore-term";
    }
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (ignoreTerm)
        signal(SIGTERM, SIG_IGN);
    else
        sigprocmask(SIG_BLOCK, &term, nullptr);

    pellorin::TServiceStateReporter reporter;
    if (failStart) {
        reporter.ReportStopped();
        return 1;
    }
    reporter.ReportRunning();
    if (ignoreTerm)
        for (;;) pause();
    int signal = 0;
    sigwait(&term, &signal);
    reporter.ReportStopPending();
    reporter.ReportStopped();
    return 0;
}
