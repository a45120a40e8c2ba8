#include "core/net/Errors.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <netdb.h>

#include "core/net/ErrorMap.h"

namespace pellorin {
namespace {

TEST(WinsockError, TextsComeFromTheTableKeyedByCode) {
    const std::pair<int, const char*> cases[] = {
        {0, "[0] No Error"},
        {10004, "[10004] Interrupted function call"},
        {10013, "[10013] Permission denied."},
        {10035, "[10035] Resource temporarily not available"},
        {10038, "[10038] Socket operation on non-socket"},
        {10048, "[10048] Address already in use"},
        {10054, "[10054] Connection reset by peer"},
        {10059, "[10059] Too many references, can't splice"},
        {10060, "[10060] Connection timed out"},
        {10061, "[10061] Connection refused"},
        {10065, "[10065] No Route to Host"},
        {10093, "[10093] Successful WSAStartup() not yet performed"},
        {11001, "[11001] Host not found"},
        {11003, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
        {11004, "[11004] Valid name, no data record of requested type"},
        {10072, "Winsock error no 10072"},
        {10109, "Winsock error no 10109"},
        {-5, "Winsock error no -5"},
    };
    for (const auto& [code, text] : cases) {
        EWinsockError error(code);
        EXPECT_EQ(error.Message(), text) << code;
        EXPECT_EQ(error.Code(), code);
    }
}

TEST(WinsockError, TheTableHasFiftyTwoEntries) {
    int known = 0;
    for (int code = 0; code < 12000; ++code)
        if (EWinsockError::TextOf(code).rfind("Winsock error no ", 0) != 0) ++known;
    EXPECT_EQ(known, 52);
}

TEST(WinsockError, FixedTextsOfTheOtherSocketExceptions) {
    EXPECT_EQ(EmsTimedOutError().Message(), "Operation timed out");
    EXPECT_EQ(EmsCanceledError().Message(), "Operation has been canceled");
    EXPECT_EQ(EmsTooMuchDataError().Message(), "Buffer is full. Will disconnect.");
    EXPECT_EQ(EmsError("Error receiving the stream").Message(), "Error receiving the stream");
    EXPECT_EQ(EWinsockError("Winsock not loaded").Code(), -1);
}

TEST(ErrorMap, PlatformErrorsMapOntoWindowsSocketsCodes) {
    const std::pair<int, int> cases[] = {
        {EADDRINUSE, 10048}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054},
        {EACCES, 10013},     {EAGAIN, 10035},       {EINTR, 10004},     {ENOTSOCK, 10038},
        {EADDRNOTAVAIL, 10049}, {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065}, {EMFILE, 10024},
        {EINVAL, 10022},     {ENOTCONN, 10057},     {EPIPE, 10054},
    };
    for (const auto& [errnum, code] : cases) EXPECT_EQ(WinsockCodeOfErrno(errnum), code) << errnum;
}

TEST(ErrorMap, ResolverErrorsMapOntoTheHostCodes) {
    EXPECT_EQ(WinsockCodeOfGai(EAI_NONAME), 11001);
    EXPECT_EQ(WinsockCodeOfGai(EAI_AGAIN), 11002);
    EXPECT_EQ(WinsockCodeOfGai(EAI_FAIL), 11003);
    EXPECT_EQ(WinsockCodeOfGai(EAI_NODATA), 11004);
    errno = ECONNREFUSED;
    EXPECT_EQ(WinsockCodeOfGai(EAI_SYSTEM), 10061);
}

TEST(ErrorMap, RaiseErrnoThrowsTheTableText) {
    try {
        RaiseErrno(EADDRINUSE);
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Message(), "[10048] Address already in use");
        return;
    }
    FAIL();
}

}  // namespace
}  // namespace pellorin
