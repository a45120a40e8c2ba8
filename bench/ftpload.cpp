// ftpload: the benchmark's load generator (see bench/run.sh).
//
//   ftpload port                     a free TCP port on 127.0.0.1
//   ftpload wait  --port P           waits (10 s at most) for a 220 greeting
//   ftpload list  --port P --sessions N --folder F
//   ftpload fetch --port P --sessions N --files F1,F2,...
//   ftpload idle  --port P --sessions N --chunk C --pid SERVER_PID
// Common: --host A (127.0.0.1), --user U (anonymous), --password W;
// fetch and idle: --connect-limit N (16) connections opened at a time.
// Results are printed as name=value lines for the script to read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "bench/FtpControl.h"
#include "bench/Stats.h"
#include "bench/Workloads.h"

using namespace pellorin::bench;

namespace {

struct TOptions {
    std::string Mode;
    std::map<std::string, std::string> Values;

    std::string Text(const std::string& name, const std::string& fallback = "") const {
        auto found = Values.find(name);
        if (found != Values.end()) return found->second;
        if (fallback.empty()) throw EBenchError("--" + name + " is needed");
        return fallback;
    }
    int Number(const std::string& name, const std::string& fallback = "") const {
        return std::stoi(Text(name, fallback));
    }
};

TOptions ParseOptions(int argc, char** argv) {
    if (argc < 2) throw EBenchError("usage: ftpload port|wait|list|fetch|idle [--name value]...");
    TOptions options;
    options.Mode = argv[1];
    for (int i = 2; i < argc; i += 2) {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc) throw EBenchError("bad argument " + name);
        options.Values[name.substr(2)] = argv[i + 1];
    }
    return options;
}

TServerAddress AddressOf(const TOptions& options) {
    TServerAddress server;
    server.Host = options.Text("host", server.Host);
    server.Port = options.Number("port");
    server.User = options.Text("user", server.User);
    server.Password = options.Text("password", server.Password);
    return server;
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

void PrintFailures(const TFailures& failures) {
    std::printf("failures=%d\n", failures.Count);
    if (failures.Count > 0) std::printf("first_failure=%s\n", failures.First.c_str());
}

int ConnectLimit(const TOptions& options) {
    return options.Number("connect-limit", std::to_string(DefaultConnectLimit));
}

int FreePort() {
    TSocketFd socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw EBenchError("no free port");
    return ntohs(address.sin_port);
}

int WaitForGreeting(const TServerAddress& server) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            TFtpControl control(server.Host, server.Port);
            return 0;
        } catch (const EBenchError& error) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::cerr << "ftpload: no server on port " << server.Port << ": " << error.what() << "\n";
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int RunList(const TOptions& options) {
    TListResult result = RunSequentialListings(AddressOf(options), options.Number("sessions"), options.Text("folder"));
    std::printf("sessions=%d\nseconds=%.4f\nsessions_per_s=%.1f\nlisting_bytes=%lld\n", result.Sessions,
                result.Seconds, result.Sessions / result.Seconds, result.ListingBytes);
    PrintFailures(result.Failures);
    return 0;
}

int RunFetch(const TOptions& options) {
    TFetchResult result =
        RunParallelFetches(AddressOf(options), options.Number("sessions"), SplitCommas(options.Text("files")),
                           ConnectLimit(options));
    std::printf("transfers=%d\nbytes=%lld\nseconds=%.4f\ntransfers_per_s=%.1f\n", result.Transfers, result.Bytes,
                result.Seconds, result.Transfers / result.Seconds);
    std::printf("median_ms=%.3f\np99_ms=%.3f\nmax_ms=%.3f\n", Median(result.TransferMs),
                Percentile(result.TransferMs, 99), Percentile(result.TransferMs, 100));
    PrintFailures(result.Failures);
    return 0;
}

// Mean time of the later half of the chunks over that of the earlier half:
// about 1 when accepting does not slow down as the sessions add up.
double Growth(const std::vector<double>& chunkMs) {
    const size_t half = chunkMs.size() / 2;
    if (half == 0) return 1;
    double early = 0, late = 0;
    for (size_t i = 0; i < half; ++i) early += chunkMs[i];
    for (size_t i = chunkMs.size() - half; i < chunkMs.size(); ++i) late += chunkMs[i];
    return early > 0 ? late / early : 1;
}

int RunIdle(const TOptions& options) {
    const int sessions = options.Number("sessions");
    TIdleResult result = RunIdleSessions(AddressOf(options), sessions, options.Number("chunk", "100"),
                                         static_cast<pid_t>(options.Number("pid")), options.Number("settle-ms", "500"),
                                         ConnectLimit(options));
    const double opened = result.Sessions > 0 ? result.Sessions : 1;
    std::printf("sessions=%d\nprocesses_before=%d\nprocesses_after=%d\n", result.Sessions, result.Before.Processes,
                result.After.Processes);
    std::printf("rss_kib_before=%lld\nrss_kib_after=%lld\nrss_kib_per_session=%.1f\npss_kib_per_session=%.1f\n",
                result.Before.RssKiB, result.After.RssKiB, (result.After.RssKiB - result.Before.RssKiB) / opened,
                (result.After.PssKiB - result.Before.PssKiB) / opened);
    std::string chunks;
    double total = 0;
    for (double ms : result.ChunkMs) {
        if (!chunks.empty()) chunks += ',';
        chunks += std::to_string(ms);
        total += ms;
    }
    std::printf("chunk_ms=%s\naccept_total_ms=%.1f\nchunk_growth=%.2f\n", chunks.c_str(), total,
                Growth(result.ChunkMs));
    PrintFailures(result.Failures);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        TOptions options = ParseOptions(argc, argv);
        if (options.Mode == "port") {
            std::printf("%d\n", FreePort());
            return 0;
        }
        if (options.Mode == "wait") return WaitForGreeting(AddressOf(options));
        if (options.Mode == "list") return RunList(options);
        if (options.Mode == "fetch") return RunFetch(options);
        if (options.Mode == "idle") return RunIdle(options);
        throw EBenchError("unknown mode " + options.Mode);
    } catch (const std::exception& error) {
        std::cerr << "ftpload: " << error.what() << "\n";
        return 2;
    }
}
