// ASCII-type download conversion: line ends, split pieces, and the switch
// from memory to a temporary file above 4 MiB.
#include "core/ftp/AsciiConversion.h"

#include <gtest/gtest.h>

#include "core/ftp/platform/TempStream.h"

namespace pellorin {
namespace {

std::string Converted(const std::string& text) {
    TMemoryStream source(text), target;
    ConvertToCrLf(source, target);
    return target.Data();
}

TEST(AsciiConversion, EveryLineEndsWithCrLf) {
    struct Case {
        std::string In, Out;
    } cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"a\n\rb", "a\r\n\r\nb\r\n"},
        {std::string("x\0y\nz", 5), std::string("x\0y\r\nz\r\n", 8)},
        {"\xff\xfe\n", "\xff\xfe\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Converted(c.In), c.Out) << testing::PrintToString(c.In);
}

TEST(AsciiConversion, PiecesSplitAnywhereGiveTheSameText) {
    const std::string text = "one\r\ntwo\rthree\nfour\r\r\nfive";
    const std::string expected = Converted(text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        TCrLfConverter converter;
        std::string out;
        converter.Convert(std::string_view(text).substr(0, cut), out);
        converter.Convert(std::string_view(text).substr(cut), out);
        converter.Finish(out);
        EXPECT_EQ(out, expected) << "cut at " << cut;
    }
}

TEST(AsciiConversion, LongLinesAcrossBlocks) {
    std::string text(200000, 'x');
    text += "\r";
    text += std::string(70000, 'y');
    EXPECT_EQ(Converted(text), std::string(200000, 'x') + "\r\n" + std::string(70000, 'y') + "\r\n");
}

TEST(AsciiConversion, SmallFilesStayInMemoryLargeOnesGoToATemporaryFile) {
    TMemoryStream small(std::string(kAsciiInMemoryLimit, 'a'));
    std::unique_ptr<TStream> smallText = CrLfTextOf(small);
    EXPECT_NE(dynamic_cast<TMemoryStream*>(smallText.get()), nullptr);
    EXPECT_EQ(smallText->Size(), kAsciiInMemoryLimit + 2);
    EXPECT_EQ(smallText->Position(), 0);

    std::string big(kAsciiInMemoryLimit + 1, 'b');
    big[10] = '\n';
    TMemoryStream large(big);
    large.SetPosition(5);  // converted from the start whatever the position
    std::unique_ptr<TStream> largeText = CrLfTextOf(large);
    EXPECT_NE(dynamic_cast<TmsStream*>(largeText.get()), nullptr);
    EXPECT_EQ(largeText->Size(), kAsciiInMemoryLimit + 4);
    EXPECT_EQ(largeText->Position(), 0);
    char head[12];
    ASSERT_EQ(largeText->Read(head, sizeof head), sizeof head);
    EXPECT_EQ(std::string(head, sizeof head), "bbbbbbbbbb\r\n");
}

}  // namespace
}  // namespace pellorin
