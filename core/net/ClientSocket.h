#pragma once
// A socket that connects out, to Host:Port or through Proxy:ProxyPort.
#include <string>

#include "core/net/Socket.h"

namespace pellorin {

class TmsClientSocket : public TmsSocket {
public:
    TNotifyEvent OnConnecting;

    const std::string& Host() const { return FHost; }
    // "name:port" without a proxy splits into Host and Port (a port that is not
    // a number gives DefaultPort); otherwise the value is Host as it is and Port
    // becomes DefaultPort when that is greater than 0. At most 255 characters.
    void SetHost(const std::string& value);
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }

    const std::string& Proxy() const { return FProxy; }
    // "name:port" splits into Proxy and ProxyPort (0 when not a number); an
    // empty value also re-applies Host so that "name:port" splits now.
    void SetProxy(const std::string& value);
    int ProxyPort() const { return FProxyPort; }
    void SetProxyPort(int value) { FProxyPort = value; }

    int DefaultPort() const { return FDefaultPort; }
    void SetDefaultPort(int value) { FDefaultPort = value; }

    // Connects (ResetState, OnConnecting, new descriptor, linger off, buffers
    // per NoSocketBuffers, blocking mode, AsyncSelect, connect, wait under the
    // time-out, OnConnected). A descriptor left from an earlier connection is
    // closed first; a failed connect closes its descriptor. Raises
    // EWinsockError ("[10061] Connection refused", "[11001] Host not found"),
    // EmsTimedOutError or EmsCanceledError.
    virtual void Connect();

private:
    void WaitConnected(int connectError);

    std::string FHost;
    int FPort = 0;
    std::string FProxy;
    int FProxyPort = 0;
    int FDefaultPort = 0;
};

}  // namespace pellorin
