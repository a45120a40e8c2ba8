// Writer of shell-link files, and FILETIME conversion.
#include <limits>

#include "core/ftp/platform/ShellLink.h"
#include "core/ftp/platform/ShellLinkFormat.h"
#include "core/ftp/platform/SiblingTempFile.h"

namespace pellorin {

using namespace shelllink;

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01 (UTC).
constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000LL;
constexpr std::size_t kMaxBasePathBytes = 32767;
constexpr std::uint32_t kVolumeIdSize = 0x11;  // four fields and an empty label

class TByteWriter {
public:
    void Put(std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) FBytes.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
    }
    void PutBytes(const std::uint8_t* data, std::size_t size) { FBytes.insert(FBytes.end(), data, data + size); }
    void PutAnsiZ(const std::string& text) {
        PutBytes(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1);
    }
    void PutUtf16(const std::u16string& text) {
        for (char16_t c : text) Put(c, 2);
    }
    std::vector<std::uint8_t>& Bytes() { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
};

void PutHeader(TByteWriter& out, const TShellLink& link, std::uint32_t flags) {
    out.Put(kHeaderSize, 4);
    out.PutBytes(kLinkClsid, sizeof kLinkClsid);
    out.Put(flags, 4);
    out.Put(link.FileAttributes, 4);
    out.Put(link.CreationTime, 8);
    out.Put(link.AccessTime, 8);
    out.Put(link.WriteTime, 8);
    out.Put(link.FileSize, 4);
    out.Put(static_cast<std::uint32_t>(link.IconIndex), 4);
    out.Put(link.ShowCommand, 4);
    out.Put(0, 2 + 2 + 4 + 4);  // hot key and reserved fields
}

// Link info with a fixed-drive volume id, the base path in both encodings
// and an empty common path suffix.
void PutLinkInfo(TByteWriter& out, const std::string& basePath) {
    if (basePath.size() > kMaxBasePathBytes) throw Exception("Shortcut target path is too long");
    std::u16string wide = Utf8ToUtf16(basePath);
    std::uint32_t basePathOffset = kLinkInfoHeaderSizeUnicode + kVolumeIdSize;
    std::uint32_t suffixOffset = basePathOffset + static_cast<std::uint32_t>(basePath.size() + 1);
    std::uint32_t basePathOffsetUnicode = suffixOffset + 1;
    std::uint32_t suffixOffsetUnicode = basePathOffsetUnicode + static_cast<std::uint32_t>(2 * (wide.size() + 1));
    std::uint32_t size = suffixOffsetUnicode + 2;

    out.Put(size, 4);
    out.Put(kLinkInfoHeaderSizeUnicode, 4);
    out.Put(kVolumeIdAndLocalBasePath, 4);
    out.Put(kLinkInfoHeaderSizeUnicode, 4);  // the volume id follows the header
    out.Put(basePathOffset, 4);
    out.Put(0, 4);  // no network link
    out.Put(suffixOffset, 4);
    out.Put(basePathOffsetUnicode, 4);
    out.Put(suffixOffsetUnicode, 4);
    out.Put(kVolumeIdSize, 4);
    out.Put(kDriveFixed, 4);
    out.Put(0, 4);     // serial number
    out.Put(0x10, 4);  // label offset: the empty label right after these fields
    out.Put(0, 1);
    out.PutAnsiZ(basePath);
    out.PutAnsiZ("");
    out.PutUtf16(wide + u'\0');
    out.Put(0, 2);
}

}  // namespace

std::vector<std::uint8_t> BuildShellLink(const TShellLink& link) {
    const std::pair<std::uint32_t, const std::string*> strings[] = {
        {kHasName, &link.Name},
        {kHasRelativePath, &link.RelativePath},
        {kHasWorkingDir, &link.WorkingDir},
        {kHasArguments, &link.Arguments},
        {kHasIconLocation, &link.IconLocation},
    };
    std::uint32_t flags = kIsUnicode;
    if (!link.LocalBasePath.empty()) flags |= kHasLinkInfo;
    for (const auto& [flag, text] : strings)
        if (!text->empty()) flags |= flag;

    TByteWriter out;
    PutHeader(out, link, flags);
    if (!link.LocalBasePath.empty()) PutLinkInfo(out, link.LocalBasePath);
    for (const auto& [flag, text] : strings) {
        if (text->empty()) continue;
        std::u16string wide = Utf8ToUtf16(*text);
        if (wide.size() > std::numeric_limits<std::uint16_t>::max()) throw Exception("Shortcut text is too long");
        out.Put(wide.size(), 2);
        out.PutUtf16(wide);
    }
    out.Put(0, 4);  // terminal block: no extra data
    return std::move(out.Bytes());
}

void WriteShellLinkFile(const std::string& path, const TShellLink& link) {
    auto bytes = BuildShellLink(link);
    TSiblingTempFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

void CreateShortcut(const std::string& linkFile, const std::string& target, const TShortcutOptions& options) {
    TShellLink link;
    std::string statPath = target;
    if (!target.empty() && target.front() == '/') {
        link.LocalBasePath = target;
    } else {
        link.RelativePath = target;
        auto slash = linkFile.find_last_of('/');
        statPath = (slash == std::string::npos ? std::string() : linkFile.substr(0, slash + 1)) + target;
    }
    link.FileAttributes = kFileAttributeArchive;
    if (auto info = StatPath(statPath)) {
        if (info->IsDirectory) link.FileAttributes = kFileAttributeDirectory;
        link.FileSize = static_cast<std::uint32_t>(info->Size);
        // Linux keeps no creation time; the write time stands in for all three.
        link.WriteTime = link.AccessTime = link.CreationTime = TimeToFileTime(info->WriteTime);
    }
    link.WorkingDir = options.WorkingDir;
    link.Name = options.Description;
    link.Arguments = options.Arguments;
    link.IconLocation = options.IconFile;
    link.IconIndex = options.IconIndex;
    WriteShellLinkFile(linkFile, link);
}

std::optional<TFileTime> FileTimeToTime(std::uint64_t fileTime) {
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 100;
    if (fileTime == 0 || fileTime > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    std::int64_t ticks = static_cast<std::int64_t>(fileTime) - kFileTimeUnixEpoch;
    if (ticks > kLimit || ticks < -kLimit) return std::nullopt;
    return TFileTime(std::chrono::duration_cast<TFileTime::duration>(std::chrono::nanoseconds(ticks * 100)));
}

std::uint64_t TimeToFileTime(TFileTime time) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    std::int64_t ticks = ns / 100 + kFileTimeUnixEpoch;
    return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

}  // namespace pellorin
