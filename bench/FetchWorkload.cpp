// Workload: many sessions at once, each downloading a set of small files.
#include <chrono>
#include <latch>
#include <mutex>
#include <thread>

#include "bench/ConnectGate.h"
#include "bench/FtpControl.h"
#include "bench/Workloads.h"

namespace pellorin::bench {

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

long long Download(TFtpControl& control, const std::string& file) {
    TSocketFd data = control.OpenPassive();
    TReply opening = control.Command("RETR " + file);
    if (opening.Code != 150 && opening.Code != 125) throw EBenchError("RETR " + file + ": " + opening.Text);
    long long bytes = DrainSocket(data.Fd());
    TReply closing = control.ReadReply();
    if (closing.Code != 226) throw EBenchError("RETR " + file + " end: " + closing.Text);
    return bytes;
}

// One session's share, merged into the common result at its end.
TFetchResult OneFetchSession(const TServerAddress& server, const std::vector<std::string>& files,
                             TConnectGate& gate) {
    TFetchResult mine;
    try {
        std::unique_ptr<TFtpControl> opened = gate.Open(server.Host, server.Port);
        TFtpControl& control = *opened;
        control.Login(server.User, server.Password);
        control.Expect("TYPE I", 200);
        for (const std::string& file : files) {
            TClock::time_point start = TClock::now();
            mine.Bytes += Download(control, file);
            mine.TransferMs.push_back(MillisecondsSince(start));
            ++mine.Transfers;
        }
        control.Quit();
    } catch (const std::exception& error) {
        mine.Failures.Add(error.what());
    }
    return mine;
}

}  // namespace

TFetchResult RunParallelFetches(const TServerAddress& server, int sessions, const std::vector<std::string>& files,
                                int connectLimit) {
    TFetchResult result;
    TConnectGate gate(connectLimit);
    std::mutex lock;
    std::latch ready(sessions + 1);
    std::vector<std::thread> threads;
    threads.reserve(sessions);
    for (int i = 0; i < sessions; ++i)
        threads.emplace_back([&] {
            ready.arrive_and_wait();
            TFetchResult mine = OneFetchSession(server, files, gate);
            std::lock_guard guard(lock);
            result.Transfers += mine.Transfers;
            result.Bytes += mine.Bytes;
            result.TransferMs.insert(result.TransferMs.end(), mine.TransferMs.begin(), mine.TransferMs.end());
            result.Failures.Merge(mine.Failures);
        });
    // Every session thread exists before the clock starts.
    ready.arrive_and_wait();
    TClock::time_point start = TClock::now();
    for (std::thread& thread : threads) thread.join();
    result.Seconds = MillisecondsSince(start) / 1000.0;
    return result;
}

}  // namespace pellorin::bench
