// SITE DOSSHELL and SITE EXEC: run a console command or program on the
// server and send back what it wrote, one "250- " line per line. The program
// gets the session's idle time-out to finish; past it the program (with its
// process group) is killed.
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/platform/ConsoleRunner.h"

namespace pellorin {

namespace {

// Runs the program through run and answers its output, or failure + the
// reason. A program stopped at its time limit is a failure: its output is
// not sent, so the reply keeps one code.
void AnswerConsole(const std::function<TConsoleResult()>& run, const std::function<void(const std::string&)>& send,
                   const std::string& failure) {
    TConsoleResult result;
    try {
        result = run();
    } catch (const Exception& error) {
        return send(failure + error.Message());
    }
    if (result.Killed) return send(failure + std::string(kConsoleTimedOutMessage));
    for (const std::string& line : result.Lines) send("250- " + line);
    send("250 Done");
}

}  // namespace

void TFTPProcessor::SiteDosShell(const std::string& text) {
    const int64_t limit = int64_t{FIdleSeconds} * 1000;
    AnswerConsole([&] { return RunShellCommand(text, limit); }, [this](const std::string& line) { SendReply(line); },
                  "501 Error executing DOS shell command: ");
}

void TFTPProcessor::SiteExec(const std::string& text) {
    const int64_t limit = int64_t{FIdleSeconds} * 1000;
    AnswerConsole([&] { return RunProgramLine(text, limit); }, [this](const std::string& line) { SendReply(line); },
                  "501 Error executing the command: ");
}

}  // namespace pellorin
