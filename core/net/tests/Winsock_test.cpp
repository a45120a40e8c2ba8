#include "core/net/Winsock.h"

#include <csignal>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/net/Errors.h"

namespace pellorin {
namespace {

TEST(Winsock, StackFacts) {
    TmsWinsock& stack = Winsock();
    EXPECT_EQ(stack.WinsockVersion(), 0x0101);
    EXPECT_EQ(stack.HighVersion(), 0x0202);
    EXPECT_NE(stack.Description().find("Linux"), std::string::npos);
    EXPECT_NE(stack.SystemStatus().find("Linux"), std::string::npos);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    uint16_t expected = limit.rlim_cur > 65535 ? 65535 : static_cast<uint16_t>(limit.rlim_cur);
    EXPECT_EQ(stack.MaxSockets(), expected);
}

TEST(Winsock, WritesToClosedConnectionsCannotKillTheProcess) {
    Winsock();
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(Winsock, DottedNamesAreNotResolved) {
    EXPECT_EQ(Winsock().ResolveHost("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(Winsock().ResolveHost("localhost"), "127.0.0.1");
}

TEST(Winsock, AddressOfGivesNetworkOrderOrRaises) {
    EXPECT_EQ(Winsock().AddressOf("127.0.0.1"), htonl(0x7F000001));
    EXPECT_EQ(TmsWinsock::DottedOf(htonl(0xC0A80102)), "192.168.1.2");
    try {
        Winsock().AddressOf("not-an-address");
        FAIL();
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Message(), "[10022] Invalid argument");
    }
    EXPECT_EQ(TmsWinsock::InetAddr("nonsense"), 0xFFFFFFFFu);
    EXPECT_EQ(TmsWinsock::InetAddr("1.2.3.4"), htonl(0x01020304));
}

TEST(Winsock, LocalNamesAndAddresses) {
    EXPECT_FALSE(Winsock().LocalHostName().empty());
    auto addresses = Winsock().LocalAddresses();
    ASSERT_FALSE(addresses.empty());
    for (const auto& a : addresses) EXPECT_NE(TmsWinsock::InetAddr(a), 0xFFFFFFFFu) << a;
    EXPECT_FALSE(Winsock().ReverseLookup("127.0.0.1").empty());
}

}  // namespace
}  // namespace pellorin
