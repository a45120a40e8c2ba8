#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "ExpectRaises.h"
#include "core/accounts/PasswordKey.h"
#include "core/accounts/UserList.h"
#include "core/base/Base64.h"
#include "core/base/InOutError.h"

namespace pellorin {
namespace {

bool IsPrintableKey(const std::string& key) {
    if (key.size() != 72) return false;
    for (char c : key)
        if (c < ' ' || c > '~') return false;
    return true;
}

std::string Password(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('!' + (i * 7) % 94);
    return text;
}

TEST(PasswordScrambler, EmptyAndDotMeanNoPassword) {
    EXPECT_EQ(TUserList::EncodePassword(""), "");
    EXPECT_EQ(TUserList::DecodePassword(""), "");
    EXPECT_EQ(TUserList::DecodePassword("."), "");
}

// Byte i of the password is XORed with byte i of the key for the first 72
// bytes only; the result is Base64.
TEST(PasswordScrambler, XorsTheFirst72BytesWithTheKeyThenEncodesBase64) {
    const std::string& key = PasswordKey();
    for (size_t length : {1u, 71u, 72u, 73u, 100u}) {
        std::string plain = Password(length);
        std::string expected = plain;
        for (size_t i = 0; i < std::min<size_t>(length, 72); ++i) expected[i] = static_cast<char>(plain[i] ^ key[i]);
        EXPECT_EQ(TUserList::EncodePassword(plain), Base64Encode(expected)) << length;
        if (length > 72) {
            EXPECT_EQ(Base64Decode(TUserList::EncodePassword(plain)).substr(72), plain.substr(72)) << length;
        }
    }
}

TEST(PasswordScrambler, RoundTripsPasswordsOfEveryLengthThatMatters) {
    for (size_t length : {1u, 2u, 3u, 71u, 72u, 73u, 100u, 189u, 255u}) {
        std::string plain = Password(length);
        EXPECT_EQ(TUserList::DecodePassword(TUserList::EncodePassword(plain)), plain) << length;
    }
    std::string binary = {'\0', '\x80', '\xff', 'a'};
    EXPECT_EQ(TUserList::DecodePassword(TUserList::EncodePassword(binary)), binary);
}

TEST(PasswordScrambler, ScrambledFormOf189CharactersIsTheLongestThatFits255) {
    EXPECT_EQ(TUserList::EncodePassword(Password(189)).size(), 252u);
    EXPECT_GT(TUserList::EncodePassword(Password(190)).size(), 255u);
}

TEST(PasswordScrambler, TextThatIsNotBase64RaisesInvalidCharacter) {
    for (const char* text : {"abc", "ab!d", "Zg=", "..", "Zg==Zg=="}) {
        SCOPED_TRACE(text);
        test::ExpectRaises<EInOutError>([&] { TUserList::DecodePassword(text); }, "Invalid Character");
    }
}

TEST(PasswordKey, BuiltInKeyIs72PrintableCharacters) {
    EXPECT_TRUE(IsPrintableKey(BuiltInPasswordKey())) << BuiltInPasswordKey();
    if (std::getenv(PasswordKeyVariable) == nullptr) {
        EXPECT_EQ(PasswordKey(), BuiltInPasswordKey());
    }
    EXPECT_TRUE(IsPrintableKey(PasswordKey()));
}

struct TKeyCase {
    const char* environment;
    bool taken;
};

TEST(PasswordKey, EnvironmentReplacesTheKeyOnlyWhenItIs72PrintableCharacters) {
    const std::string good(72, 'k');
    const std::string withTab = std::string(71, 'k') + "\t";
    const std::string tooLong(73, 'k');
    const std::string tooShort(71, 'k');
    const std::string spaces(72, ' ');
    const TKeyCase cases[] = {
        {good.c_str(), true},     {spaces.c_str(), true},    {withTab.c_str(), false},
        {tooLong.c_str(), false}, {tooShort.c_str(), false}, {"", false},
        {"\xe9t\xe9", false},
    };
    for (const auto& c : cases) {
        std::string warning;
        std::string key = ResolvePasswordKey(c.environment, warning);
        EXPECT_EQ(key, c.taken ? std::string(c.environment) : BuiltInPasswordKey()) << c.environment;
        EXPECT_EQ(warning.empty(), c.taken) << c.environment;
        if (!c.taken) {
            EXPECT_NE(warning.find("PELLORIN_PASSWORD_KEY is ignored"), std::string::npos);
        }
    }
    std::string warning = "stale";
    EXPECT_EQ(ResolvePasswordKey(nullptr, warning), BuiltInPasswordKey());
    EXPECT_EQ(warning, "");
}

// A process started with the variable set scrambles with the variable's key;
// a bad value is reported on standard error and the built-in key is used.
TEST(PasswordKeyDeathTest, ProcessTakesTheKeyFromItsEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv(PasswordKeyVariable, std::string(72, 'k').c_str(), 1);
            std::cerr << "key=" << PasswordKey() << std::endl;
            std::exit(PasswordKey() == std::string(72, 'k') ? 0 : 2);
        },
        testing::ExitedWithCode(0), "key=kkkkkkkk");
    EXPECT_EXIT(
        {
            ::setenv(PasswordKeyVariable, "short", 1);
            std::exit(PasswordKey() == BuiltInPasswordKey() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "PELLORIN_PASSWORD_KEY is ignored");
}

}  // namespace
}  // namespace pellorin
