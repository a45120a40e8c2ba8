#pragma once
// The socket stack's facts and the name and address services. One instance for
// the process, reached through Winsock(); creating it also makes sure that a
// write to a closed connection cannot kill the process with SIGPIPE.
#include <cstdint>
#include <string>
#include <vector>

namespace pellorin {

class TmsWinsock {
public:
    TmsWinsock();

    // Version granted (1.1, 0x0101) and highest version offered (2.2, 0x0202).
    uint16_t WinsockVersion() const { return 0x0101; }
    uint16_t HighVersion() const { return 0x0202; }
    // Names the Linux socket layer / the running kernel release.
    const std::string& Description() const { return FDescription; }
    const std::string& SystemStatus() const { return FSystemStatus; }
    // The process's descriptor limit (RLIMIT_NOFILE), at most 65535.
    uint16_t MaxSockets() const;
    // Datagram limit; this stack reports none (0).
    int16_t MaxUdpDg() const { return 0; }

    // Raises EWinsockError with the table text for code.
    [[noreturn]] static void RaiseWinsockError(int code);

    // A name that already reads as a dotted IPv4 address is returned as it is;
    // otherwise the first IPv4 address of the name. Raises EWinsockError
    // ("[11001] Host not found", ...).
    std::string ResolveHost(const std::string& name) const;
    // Dotted text -> IPv4 address in network byte order; text that does not
    // read as an address raises "[10022] Invalid argument".
    uint32_t AddressOf(const std::string& text) const;
    // The bare address parser: INADDR_NONE (all ones) for text that does not
    // read as an address.
    static uint32_t InetAddr(const std::string& text);
    // Network-order IPv4 address -> dotted text.
    static std::string DottedOf(uint32_t address);
    std::string LocalHostName() const;
    // The machine's IPv4 addresses in dotted form (loopback only when there is
    // nothing else).
    std::vector<std::string> LocalAddresses() const;
    // Host name of a dotted address; raises when the address has none.
    std::string ReverseLookup(const std::string& dotted) const;

private:
    std::string FDescription;
    std::string FSystemStatus;
};

// The process's stack binding, created at first use.
TmsWinsock& Winsock();

}  // namespace pellorin
