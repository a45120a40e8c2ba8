#include "service/ServiceTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <ostream>

#include "core/base/Exception.h"
#include "core/base/StrUtils.h"
#include "core/config/Registry.h"
#include "service/ServiceUtils.h"

namespace pellorin {

namespace {

using namespace std::chrono_literals;

constexpr auto StartWait = 30s;
constexpr int DefaultStopSeconds = 30;
constexpr const char* SettingsKey = "\\Software\\Kestrova\\FTP Server\\Setup";

enum TExit { ExitDone = 0, ExitFailed = 1, ExitUsage = 2, ExitNotRunning = 3, ExitNotRegistered = 4 };

constexpr const char* Usage =
    "Usage: pellorinsvc register [PROGRAM] | unregister | start [--no-wait] | stop [--timeout SECONDS] | status\n";

class EUsage : public Exception {
public:
    EUsage() : Exception(Usage) {}
};

std::string OwnFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, static_cast<size_t>(n));
    return self.substr(0, self.find_last_of('/'));
}

std::string DefaultProgram(const TServiceToolOptions& options) {
    TRegistry registry(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    std::string folder = registry.OpenKeyReadOnly(SettingsKey) ? registry.ReadString("Program Path") : "";
    if (folder.empty()) folder = (options.ToolFolder.empty() ? OwnFolder() : options.ToolFolder) + "/";
    return ServiceProgramPath(folder);
}

std::string StateLine(TServiceState state) { return "Service is " + std::string(ServiceStateText(state)) + "\n"; }

struct TCommand {
    const char* Name;
    size_t MaxArgs;
    std::function<int(const std::vector<std::string>&, std::ostream&, const TServiceToolOptions&)> Run;
};

int Register(const std::vector<std::string>& args, std::ostream& out, const TServiceToolOptions& options) {
    std::string program = args.empty() ? DefaultProgram(options) : args[0];
    struct stat st {};
    if (stat(program.c_str(), &st) != 0) throw Exception("Service file not found: " + program);
    InstallService(ServiceName, ServiceDisplayName, program, true);
    out << "Service has been successfully registered\n";
    try {
        SetServiceDescription(ServiceName, ServiceDescription);
    } catch (const Exception&) {
        // The registration stands without its description.
    }
    return ExitDone;
}

int Unregister(const std::vector<std::string>&, std::ostream& out, const TServiceToolOptions&) {
    UninstallService(ServiceName);
    out << "Service has been successfully unregistered\n";
    return ExitDone;
}

int Start(const std::vector<std::string>& args, std::ostream& out, const TServiceToolOptions&) {
    bool wait = args.empty();
    if (!wait && args[0] != "--no-wait") throw EUsage();
    RunService(ServiceName);
    if (wait && !WaitForServiceState(ServiceName, TServiceState::Running, StartWait)) {
        TServiceState state = QueryServiceState(ServiceName);
        if (state == TServiceState::Stopped) throw Exception("Service did not start");
        out << StateLine(state);
        return ExitFailed;
    }
    out << StateLine(QueryServiceState(ServiceName));
    return ExitDone;
}

int Stop(const std::vector<std::string>& args, std::ostream& out, const TServiceToolOptions&) {
    int seconds = DefaultStopSeconds;
    if (!args.empty()) {
        seconds = args.size() == 2 && args[0] == "--timeout" ? StrToIntDef(args[1], -1) : -1;
        if (seconds < 0) throw EUsage();
    }
    StopService(ServiceName);
    if (WaitForServiceStop(ServiceName, std::chrono::seconds(seconds)))
        out << "Service did not stop within " << seconds << " seconds and was killed\n";
    else
        out << StateLine(TServiceState::Stopped);
    return ExitDone;
}

int Status(const std::vector<std::string>&, std::ostream& out, const TServiceToolOptions&) {
    if (!IsServiceInstalled(ServiceName)) {
        out << "Service is not registered\n";
        return ExitNotRegistered;
    }
    TServiceState state = QueryServiceState(ServiceName);
    out << StateLine(state);
    return state == TServiceState::Running ? ExitDone : ExitNotRunning;
}

const TCommand Commands[] = {
    {"register", 1, Register}, {"unregister", 0, Unregister}, {"start", 1, Start},
    {"stop", 2, Stop},         {"status", 0, Status},
};

}  // namespace

int RunServiceTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const TServiceToolOptions& options) {
    try {
        if (args.empty()) throw EUsage();
        if (args[0] == "--help" || args[0] == "-h") {
            out << Usage;
            return ExitDone;
        }
        for (const TCommand& command : Commands) {
            if (args[0] != command.Name) continue;
            std::vector<std::string> rest(args.begin() + 1, args.end());
            if (rest.size() > command.MaxArgs) throw EUsage();
            return command.Run(rest, out, options);
        }
        throw EUsage();
    } catch (const EUsage& e) {
        err << e.Message();
        return ExitUsage;
    } catch (const Exception& e) {
        err << e.Message() << "\n";
        return ExitFailed;
    }
}

}  // namespace pellorin
