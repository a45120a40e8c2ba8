// Reader of shell-link files. Every read is bounds-checked; a file that ends
// early or points outside itself is not a link.
#include <algorithm>
#include <filesystem>

#include "core/ftp/platform/ShellLink.h"
#include "core/ftp/platform/ShellLinkFormat.h"

namespace pellorin {

using namespace shelllink;

namespace {

constexpr std::size_t kMaxLinkFileBytes = 1 << 20;

struct TTruncated {};

class TByteReader {
public:
    explicit TByteReader(std::span<const std::uint8_t> data) : FData(data) {}

    std::size_t Pos() const { return FPos; }
    void Seek(std::size_t pos) {
        if (pos > FData.size()) throw TTruncated{};
        FPos = pos;
    }
    std::span<const std::uint8_t> Bytes(std::size_t count) {
        if (count > FData.size() - FPos) throw TTruncated{};
        auto part = FData.subspan(FPos, count);
        FPos += count;
        return part;
    }
    void Skip(std::size_t count) { Bytes(count); }
    std::uint64_t Uint(std::size_t width) {
        auto bytes = Bytes(width);
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
        return value;
    }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Uint(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Uint(4)); }
    std::uint64_t U64() { return Uint(8); }

    // A zero-terminated single-byte text; the zero must lie inside the data.
    std::string CString() {
        std::string text;
        for (std::uint8_t c = Bytes(1)[0]; c != 0; c = Bytes(1)[0]) text += static_cast<char>(c);
        return text;
    }
    // A zero-terminated UTF-16 text.
    std::string WCString() {
        std::u16string text;
        for (char16_t c = U16(); c != 0; c = U16()) text += c;
        return Utf16ToUtf8(text);
    }

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

// Texts stop at a zero character, as the shell hands them out.
std::string CutAtZero(std::string text) {
    auto zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

std::string CountedString(TByteReader& reader, bool unicode) {
    std::uint16_t count = reader.U16();
    if (!unicode) {
        auto bytes = reader.Bytes(count);
        return CutAtZero(std::string(bytes.begin(), bytes.end()));
    }
    std::u16string text;
    for (std::uint16_t i = 0; i < count; ++i) text += static_cast<char16_t>(reader.U16());
    return CutAtZero(Utf16ToUtf8(text));
}

// Text at an offset of the link info: UTF-16 when its offset is given, else
// the single-byte one (offset 0 means absent).
std::string LinkInfoText(TByteReader& info, std::uint32_t offset, std::uint32_t offsetUnicode) {
    if (offsetUnicode != 0) {
        info.Seek(offsetUnicode);
        return info.WCString();
    }
    if (offset == 0) return {};
    info.Seek(offset);
    return info.CString();
}

void ReadHeader(TByteReader& reader, TShellLink& link) {
    if (reader.U32() != kHeaderSize) throw TTruncated{};
    auto clsid = reader.Bytes(16);
    if (!std::equal(clsid.begin(), clsid.end(), std::begin(kLinkClsid))) throw TTruncated{};
    link.LinkFlags = reader.U32();
    link.FileAttributes = reader.U32();
    link.CreationTime = reader.U64();
    link.AccessTime = reader.U64();
    link.WriteTime = reader.U64();
    link.FileSize = reader.U32();
    link.IconIndex = static_cast<std::int32_t>(reader.U32());
    link.ShowCommand = reader.U32();
    reader.Skip(2 + 2 + 4 + 4);  // hot key and reserved fields
}

void ReadLinkInfo(TByteReader& reader, TShellLink& link) {
    std::size_t start = reader.Pos();
    std::uint32_t size = reader.U32();
    if (size < kLinkInfoHeaderSize) throw TTruncated{};
    reader.Seek(start);
    TByteReader info(reader.Bytes(size));  // offsets below are relative to the link info
    info.Skip(4);
    std::uint32_t headerSize = info.U32();
    if (headerSize < kLinkInfoHeaderSize) throw TTruncated{};
    std::uint32_t flags = info.U32();
    info.Skip(4);  // volume id offset
    std::uint32_t basePathOffset = info.U32();
    info.Skip(4);  // common network relative link offset
    std::uint32_t suffixOffset = info.U32();
    std::uint32_t basePathOffsetUnicode = 0;
    std::uint32_t suffixOffsetUnicode = 0;
    if (headerSize >= kLinkInfoHeaderSizeUnicode) {
        basePathOffsetUnicode = info.U32();
        suffixOffsetUnicode = info.U32();
    }
    if ((link.LinkFlags & kForceNoLinkInfo) != 0) return;
    link.HasLinkInfo = true;
    if ((flags & kVolumeIdAndLocalBasePath) != 0)
        link.LocalBasePath = LinkInfoText(info, basePathOffset, basePathOffsetUnicode);
    link.CommonPathSuffix = LinkInfoText(info, suffixOffset, suffixOffsetUnicode);
}

void ReadStringData(TByteReader& reader, TShellLink& link) {
    bool unicode = (link.LinkFlags & kIsUnicode) != 0;
    const std::pair<std::uint32_t, std::string*> strings[] = {
        {kHasName, &link.Name},
        {kHasRelativePath, &link.RelativePath},
        {kHasWorkingDir, &link.WorkingDir},
        {kHasArguments, &link.Arguments},
        {kHasIconLocation, &link.IconLocation},
    };
    for (const auto& [flag, text] : strings)
        if ((link.LinkFlags & flag) != 0) *text = CountedString(reader, unicode);
}

}  // namespace

std::optional<TShellLink> ParseShellLink(std::span<const std::uint8_t> data) {
    try {
        TByteReader reader(data);
        TShellLink link;
        ReadHeader(reader, link);
        if ((link.LinkFlags & kHasLinkTargetIdList) != 0) reader.Skip(reader.U16());
        if ((link.LinkFlags & kHasLinkInfo) != 0) ReadLinkInfo(reader, link);
        ReadStringData(reader, link);
        return link;
    } catch (const TTruncated&) {
        return std::nullopt;
    }
}

std::string TShellLink::TargetPath(const std::string& linkFolder) const {
    std::string target;
    if (HasLinkInfo && !LocalBasePath.empty()) {
        target = LocalBasePath + CommonPathSuffix;
    } else if (!RelativePath.empty()) {
        std::string relative = RelativePath;
        for (char& c : relative)
            if (c == '\\') c = '/';
        target = (std::filesystem::path(linkFolder) / relative).lexically_normal().string();
    }
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    return target;
}

std::optional<TShellLink> ReadShellLinkFile(const std::string& path) {
    auto data = ReadRegularFile(path, kMaxLinkFileBytes);
    if (!data) return std::nullopt;
    return ParseShellLink(*data);
}

}  // namespace pellorin
