// Workload: many logged-in sessions held open, opened chunk by chunk.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/ConnectGate.h"
#include "bench/FtpControl.h"
#include "bench/Workloads.h"

namespace pellorin::bench {

namespace {

using TSessions = std::vector<std::unique_ptr<TFtpControl>>;

// Opens sessions[first, last) at once, one thread each.
void OpenChunk(const TServerAddress& server, TConnectGate& gate, TSessions& sessions, size_t first, size_t last,
               TFailures& failures) {
    std::mutex lock;
    std::vector<std::thread> threads;
    for (size_t i = first; i < last; ++i)
        threads.emplace_back([&, i] {
            try {
                std::unique_ptr<TFtpControl> control = gate.Open(server.Host, server.Port);
                control->Login(server.User, server.Password);
                sessions[i] = std::move(control);
            } catch (const std::exception& error) {
                std::lock_guard guard(lock);
                failures.Add(error.what());
            }
        });
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

TIdleResult RunIdleSessions(const TServerAddress& server, int sessions, int chunk, pid_t serverPid, int settleMs,
                            int connectLimit) {
    TIdleResult result;
    TConnectGate gate(connectLimit);
    result.Before = TreeMemory(serverPid);
    TSessions open(static_cast<size_t>(sessions));
    for (int first = 0; first < sessions; first += chunk) {
        auto start = std::chrono::steady_clock::now();
        OpenChunk(server, gate, open, static_cast<size_t>(first), static_cast<size_t>(std::min(first + chunk, sessions)),
                  result.Failures);
        result.ChunkMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    for (const auto& control : open) result.Sessions += control ? 1 : 0;
    // Whatever a server does right after the login reply (a forking server
    // may still be setting up a session's process) is done by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    result.After = TreeMemory(serverPid);
    return result;
}

}  // namespace pellorin::bench
