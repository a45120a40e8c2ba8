#include "core/accounts/IPAddress.h"

#include <gtest/gtest.h>

namespace pellorin {
namespace {

TEST(IPAddress, ParsesDottedAddressesIntoOrderedNumbers) {
    struct TCase {
        const char* text;
        uint32_t value;
    };
    const TCase cases[] = {
        {"0.0.0.0", 0},
        {"10.0.0.1", 0x0A000001},
        {"200.1.2.3", 0xC8010203},
        {"255.255.255.254", 0xFFFFFFFE},
        {"010.0.0.1", 0x0A000001},  // decimal, as the rule editors read it
        {"", 0xFFFFFFFF},
        {"10.0.0", 0xFFFFFFFF},
        {"10.0.0.1.2", 0xFFFFFFFF},
        {"10.0.0.256", 0xFFFFFFFF},
        {"10.0.0.x", 0xFFFFFFFF},
        {"10..0.1", 0xFFFFFFFF},
        {" 10.0.0.1", 0xFFFFFFFF},
        {"10.0.0.-1", 0xFFFFFFFF},
        {"10.0.0.1000", 0xFFFFFFFF},
        {"host", 0xFFFFFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseIPAddress(c.text), c.value) << c.text;
}

TEST(IPAddress, RangeComparesAsUnsignedNumbers) {
    struct TCase {
        const char* low;
        const char* high;
        const char* address;
        bool inside;
    };
    const TCase cases[] = {
        {"10.0.0.1", "10.0.0.20", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.20", "10.0.0.20", true},
        {"10.0.0.1", "10.0.0.20", "10.0.0.21", false},
        {"10.0.0.1", "10.0.0.20", "10.0.0.100", false},  // "10.0.0.100" < "10.0.0.20" as text only
        {"10.0.0.1", "10.0.0.20", "10.0.0.0", false},
        {"10.0.0.1", "10.0.0.20", "9.255.255.255", false},
        {"200.0.0.0", "200.255.255.255", "200.1.2.3", true},
        {"127.0.0.0", "129.0.0.0", "128.0.0.1", true},
        {" 10.0.0.1\t", "  10.0.0.20 ", "10.0.0.5", true},  // bounds are trimmed
        {"10.0.0.1", "10.0.0.20", " 10.0.0.5", false},      // the address is not
        {"10.0.0.1", "bad", "10.0.0.5", true},              // bad high bound counts as all ones
        {"bad", "bad", "10.0.0.5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RangeContains(c.address, c.low, c.high), c.inside) << c.low << "-" << c.high << " " << c.address;
        EXPECT_EQ(TIPRange(c.low, c.high).Contains(c.address), c.inside);
    }
}

TEST(IPAddress, RangeIsValidWhenLowIsNotAboveHigh) {
    EXPECT_TRUE(TIPRange("10.0.0.1", "10.0.0.1").IsValid());
    EXPECT_TRUE(TIPRange("10.0.0.9", "200.0.0.0").IsValid());
    EXPECT_FALSE(TIPRange("10.0.0.20", "10.0.0.3").IsValid());
    EXPECT_FALSE(TIPRange("200.0.0.0", "10.0.0.9").IsValid());
    EXPECT_EQ(TIPRange(" 1.2.3.4 ", "x").Low(), 0x01020304u);
    EXPECT_EQ(TIPRange(" 1.2.3.4 ", "x").High(), 0xFFFFFFFFu);
}

TEST(IPAddress, SplitAddressCutsAtEveryDot) {
    using TParts = std::vector<std::string>;
    EXPECT_EQ(SplitAddress(""), TParts{});
    EXPECT_EQ(SplitAddress("192"), TParts{"192"});
    EXPECT_EQ(SplitAddress("192.168.*.1"), (TParts{"192", "168", "*", "1"}));
    EXPECT_EQ(SplitAddress("1..2."), (TParts{"1", "", "2", ""}));
}

TEST(IPAddress, MaskMatchesPartByPartAsText) {
    struct TCase {
        const char* mask;
        const char* address;
        bool matches;
    };
    const TCase cases[] = {
        {"192.168.*.*", "192.168.5.7", true},
        {"192.168", "192.168.5.7", true},
        {"192.168.1.*", "192.168.5.7", false},
        {"*.*.*.5", "10.20.30.5", true},
        {"*.*.*.5", "5.5.5.50", false},
        {"*.*.*.5", "10.20.5.15", false},
        {"", "1.2.3.4", true},
        {"1.2.3.4.5", "1.2.3.4", true},  // parts beyond the fourth are ignored
        {"010.*.*.*", "10.1.1.1", false},
        {"10.*.*.*", "010.1.1.1", false},
        {"192.168.*.*", "192.168.5", false},  // the address needs four parts
        {"192.168.*.*", "192.168.5.7.8", false},
        {"*.*.*.*", "", false},
        {"192.168.", "192.168.5.7", false},  // an empty third part is not "*"
    };
    for (const auto& c : cases) EXPECT_EQ(MaskMatches(c.address, c.mask), c.matches) << c.mask << " " << c.address;
}

}  // namespace
}  // namespace pellorin
