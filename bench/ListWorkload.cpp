// Workload: short sessions one after another, each listing one folder.
#include <chrono>

#include "bench/FtpControl.h"
#include "bench/Workloads.h"

namespace pellorin::bench {

namespace {

long long OneListingSession(const TServerAddress& server, const std::string& folder) {
    TFtpControl control(server.Host, server.Port);
    control.Login(server.User, server.Password);
    control.Expect("CWD " + folder, 250);
    TSocketFd data = control.OpenPassive();
    TReply opening = control.Command("LIST");
    if (opening.Code != 150 && opening.Code != 125) throw EBenchError("LIST: " + opening.Text);
    long long bytes = DrainSocket(data.Fd());
    TReply closing = control.ReadReply();
    if (closing.Code != 226) throw EBenchError("LIST end: " + closing.Text);
    control.Quit();
    return bytes;
}

}  // namespace

TListResult RunSequentialListings(const TServerAddress& server, int sessions, const std::string& folder) {
    TListResult result;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < sessions; ++i) {
        try {
            result.ListingBytes = OneListingSession(server, folder);
            ++result.Sessions;
        } catch (const std::exception& error) {
            result.Failures.Add(error.what());
        }
    }
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace pellorin::bench
