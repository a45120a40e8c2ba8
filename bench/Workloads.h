#pragma once
// The session workloads of the benchmark, each against one running server.
// Failures do not stop a workload: they are counted and the first one is
// kept, so a run shows how many sessions a server refused and why.
#include <sys/types.h>

#include <string>
#include <vector>

#include "bench/ProcessMemory.h"

namespace pellorin::bench {

struct TServerAddress {
    std::string Host = "127.0.0.1";
    int Port = 0;
    std::string User = "anonymous";
    std::string Password = "bench@example.org";
};

struct TFailures {
    int Count = 0;
    std::string First;
    void Add(const std::string& message) {
        if (Count++ == 0) First = message;
    }
    void Merge(const TFailures& other) {
        if (Count == 0) First = other.First;
        Count += other.Count;
    }
};

// Sessions one after another: connect, log in, CWD to the folder, LIST it,
// QUIT.
struct TListResult {
    int Sessions = 0;
    double Seconds = 0;
    long long ListingBytes = 0;  // of the last listing, to check the folder
    TFailures Failures;
};
TListResult RunSequentialListings(const TServerAddress& server, int sessions, const std::string& folder);

// The workloads of many sessions at once open at most this many connections
// at a time (ConnectGate.h).
constexpr int DefaultConnectLimit = 16;

// Sessions all at once: each logs in, sets TYPE I and downloads every file
// of the list once, each over its own passive data connection. A transfer's
// time runs from PASV to the 226 reply.
struct TFetchResult {
    int Transfers = 0;
    long long Bytes = 0;
    double Seconds = 0;
    std::vector<double> TransferMs;
    TFailures Failures;
};
TFetchResult RunParallelFetches(const TServerAddress& server, int sessions, const std::vector<std::string>& files,
                                int connectLimit);

// Logged-in sessions opened chunk by chunk (the sessions of a chunk at
// once) and held open; the server's memory is taken before the first and
// after the last.
struct TIdleResult {
    int Sessions = 0;
    std::vector<double> ChunkMs;
    TTreeMemory Before;
    TTreeMemory After;
    TFailures Failures;
};
TIdleResult RunIdleSessions(const TServerAddress& server, int sessions, int chunk, pid_t serverPid, int settleMs,
                            int connectLimit);

}  // namespace pellorin::bench
