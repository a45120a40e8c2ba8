#pragma once
// TConnectGate: at most a given number of sessions between connect() and the
// server's greeting at one time.
//
// Why: a server that listens with a short backlog (vsftpd: 32) loses
// connections of a larger burst for good on Linux: with SYN cookies the
// client's handshake completes while the server keeps nothing, and the client
// waits for a greeting that never comes. The bench measures how fast a
// server serves sessions, not how deep its listen queue is, so it opens
// connections at a rate every server can queue.
#include <memory>
#include <semaphore>
#include <string>

#include "bench/FtpControl.h"

namespace pellorin::bench {

class TConnectGate {
public:
    explicit TConnectGate(int limit) : FSlots(limit) {}

    // Connects and reads the greeting, holding one slot meanwhile.
    std::unique_ptr<TFtpControl> Open(const std::string& host, int port) {
        FSlots.acquire();
        try {
            auto control = std::make_unique<TFtpControl>(host, port);
            FSlots.release();
            return control;
        } catch (...) {
            FSlots.release();
            throw;
        }
    }

private:
    std::counting_semaphore<> FSlots;
};

}  // namespace pellorin::bench
