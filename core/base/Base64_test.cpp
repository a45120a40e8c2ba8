#include "core/base/Base64.h"

#include <gtest/gtest.h>

#include "core/base/InOutError.h"

namespace pellorin {
namespace {

struct TBase64Case {
    std::string bytes;
    std::string text;
};

// RFC 4648, section 10.
const TBase64Case Rfc4648Cases[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\0\xff\xfe", 3), "AP/+"},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    for (const auto& c : Rfc4648Cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.text;
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryPaddingLength) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (size_t cut = 0; cut < 3; ++cut) {
        std::string bytes = all.substr(cut);
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    }
}

TEST(Base64, RefusesTextOutsideTheAlphabetOrOfWrongLength) {
    const char* bad[] = {"Zg=", "Zm9vY", "Zm9*", "Zm9v Zg==", "Zg==Zm9v", "Z===", "====", "=Zm9", "Zm=v", "Zm9v\n"};
    for (const char* text : bad) {
        try {
            Base64Decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), "Invalid Character") << text;
        }
    }
}

}  // namespace
}  // namespace pellorin
