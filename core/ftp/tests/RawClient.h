#pragma once
// Test helper: a plain TCP client for the FTP control and data connections,
// reading whole reply lines exactly as the server sent them. Every wait is
// bounded (TimeoutMs); a wait that runs out gives "<timeout>" instead of a
// line, so a test fails with a message rather than hanging.
#include <cstdint>
#include <string>
#include <vector>

namespace pellorin::test {

inline constexpr int kDefaultTimeoutMs = 20000;

// One TCP connection (control or data).
class TRawSocket {
public:
    TRawSocket() = default;
    // Connects to host:port, from sourceAddress when it is not empty.
    TRawSocket(const std::string& host, int port, const std::string& sourceAddress = "");
    ~TRawSocket();
    TRawSocket(TRawSocket&& other) noexcept;
    TRawSocket& operator=(TRawSocket&& other) noexcept;
    TRawSocket(const TRawSocket&) = delete;
    TRawSocket& operator=(const TRawSocket&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    void Send(const std::string& bytes);
    // Sends one byte as TCP urgent data.
    void SendUrgentByte(char byte);
    // Up to one line (its CR LF removed); "<timeout>" when none came in time;
    // the rest of the bytes (maybe "") and Closed() when the peer closed.
    std::string ReadLine(int timeoutMs = kDefaultTimeoutMs);
    // Everything until the peer closes; "<timeout>" appended when it does not
    // close in time.
    std::string ReadAll(int timeoutMs = kDefaultTimeoutMs);
    // True when the peer closes within the time (bytes before that are read
    // and dropped).
    bool WaitClosed(int timeoutMs = kDefaultTimeoutMs);
    bool Closed() const { return FClosed; }
    void Close();
    int LocalPort() const;

private:
    friend class TRawListener;
    explicit TRawSocket(int acceptedFd) : FFd(acceptedFd) {}
    // Reads what is there into FBuffer; false on time-out.
    bool Fill(int timeoutMs);

    int FFd = -1;
    bool FClosed = false;
    std::string FBuffer;
};

// A listening socket on 127.0.0.1 for active-mode (PORT) data connections.
class TRawListener {
public:
    explicit TRawListener(const std::string& address = "127.0.0.1");
    ~TRawListener();
    TRawListener(const TRawListener&) = delete;
    TRawListener& operator=(const TRawListener&) = delete;
    int Port() const { return FPort; }
    // "h1,h2,h3,h4,p1,p2" of this listener, for a PORT command.
    std::string PortArgument() const;
    // The next connection, or a closed socket when none comes in time.
    TRawSocket Accept(int timeoutMs = kDefaultTimeoutMs);

private:
    int FFd = -1;
    int FPort = 0;
    std::string FAddress;
};

// An FTP control connection.
class TRawClient {
public:
    explicit TRawClient(int port, const std::string& sourceAddress = "", const std::string& host = "127.0.0.1");

    TRawSocket& Control() { return FControl; }
    void SendLine(const std::string& line) { FControl.Send(line + "\r\n"); }
    // A whole reply: its lines joined with "\n" (a multi-line reply runs to
    // the line that starts with its code and a blank). "" when the server
    // closed the connection, "<timeout>" when nothing came in time.
    std::string Reply(int timeoutMs = kDefaultTimeoutMs);
    std::string Command(const std::string& line) {
        SendLine(line);
        return Reply();
    }
    // The Telnet way of interrupting: IP, then the synch (DM as urgent data),
    // then line.
    void SendUrgent(const std::string& line);
    bool WaitClosed(int timeoutMs = kDefaultTimeoutMs) { return FControl.WaitClosed(timeoutMs); }

    // Reads the greeting, then USER and PASS; the PASS reply.
    std::string Login(const std::string& user, const std::string& password);
    // PASV, then a connection to the address in its reply (closed socket when
    // the reply is not 227). reply receives the PASV reply.
    TRawSocket OpenPassive(std::string* reply = nullptr);

private:
    std::string FHost;
    TRawSocket FControl;
};

// The host and port of a "227 Entering passive mode (h1,h2,h3,h4,p1,p2)"
// reply; false when it is not one.
bool ParsePassiveReply(const std::string& reply, std::string& host, int& port);

}  // namespace pellorin::test
