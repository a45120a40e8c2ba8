#include "service/ServiceProgram.h"

#include <signal.h>

#include <iostream>

#include "core/base/StrUtils.h"
#include "core/net/PollLoop.h"
#include "service/FTPServerMainNt.h"
#include "service/ServiceStateReporter.h"
#include "service/platform/SignalWatch.h"

namespace pellorin {

namespace {

int PortOf(const std::string& text) {
    int64_t port = -1;
    if (!TryStrToInt64(text, port) || port < 0 || port > 65535)
        throw EUsageError("--port wants a number from 0 to 65535, not \"" + text + "\"");
    return static_cast<int>(port);
}

// A terminal that goes away ends a program run in the foreground as Ctrl+C does.
std::vector<int> StopSignals(bool foreground) {
    std::vector<int> signals{SIGTERM, SIGINT};
    if (foreground) signals.push_back(SIGHUP);
    return signals;
}

void Complain(const std::string& message) { std::cerr << "pellorinnt: " << message << std::endl; }

// The service module between the service manager's requests and the signals.
class TServiceRun {
public:
    explicit TServiceRun(const TServiceProgramOptions& options)
        : FForm(FLoop, {options.ProgramPath, options.Port}),
          FSignals(FLoop, StopSignals(options.Foreground), [this](int) { Stop(0); }) {
        FLoop.OnHandlerError = [](const std::string& message) { Complain(message); };
        FForm.OnEndProgram = [this](int exitCode) { FLoop.Post([this, exitCode] { Stop(exitCode); }); };
        if (options.Foreground)
            FForm.OnLogLine = [](const std::string& line) { std::cout << line << std::endl; };
    }

    int Run() {
        try {
            FForm.ServiceCreate();
        } catch (const std::exception& error) {
            Complain(error.what());
            return 1;
        }
        bool started = false;
        FForm.ServiceStart(started);
        if (!started) return 1;
        FReporter.ReportRunning();
        FLoop.Run();
        return FExitCode;
    }

    ~TServiceRun() {
        FForm.ServiceDestroy();
        FReporter.ReportStopped();
    }

private:
    // Loop thread. A stop that fails leaves the service running.
    void Stop(int exitCode) {
        if (FStopping) return;
        FStopping = true;
        FReporter.ReportStopPending();
        bool stopped = false;
        FForm.ServiceStop(stopped);
        if (!stopped) {
            FStopping = false;
            FReporter.ReportRunning();
            return;
        }
        FExitCode = exitCode;
        FLoop.Quit();
    }

    // First: a failure from here on is reported to the service manager.
    TServiceStateReporter FReporter;
    TPollLoop FLoop;
    TmsFTPServerForm FForm;
    TSignalWatch FSignals;
    bool FStopping = false;
    int FExitCode = 0;
};

}  // namespace

TServiceProgramOptions ParseServiceProgramOptions(const std::vector<std::string>& args) {
    TServiceProgramOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw EUsageError(arg + " wants a value");
            return args[++i];
        };
        if (arg == "--foreground")
            options.Foreground = true;
        else if (arg == "--help" || arg == "-h")
            options.Help = true;
        else if (arg == "--program-path")
            options.ProgramPath = value();
        else if (arg == "--port")
            options.Port = PortOf(value());
        else
            throw EUsageError("unknown argument \"" + arg + "\"");
    }
    if (options.ProgramPath && options.ProgramPath->empty()) throw EUsageError("--program-path wants a folder");
    return options;
}

std::string ServiceProgramUsage() {
    return "usage: pellorinnt [--foreground] [--program-path DIR] [--port N]\n"
           "  --foreground        run at the terminal; log lines also on standard output,\n"
           "                      Ctrl+C stops the server\n"
           "  --program-path DIR  the program folder (users.dat, iprules.rec, _logs)\n"
           "                      instead of the \"Program Path\" setting\n"
           "  --port N            the FTP port instead of the \"FTP Port\" setting\n";
}

int RunServiceProgram(const TServiceProgramOptions& options) {
    IgnoreBrokenPipes();
    try {
        TServiceRun run(options);
        return run.Run();
    } catch (const std::exception& error) {
        Complain(error.what());
        return 1;
    }
}

}  // namespace pellorin
