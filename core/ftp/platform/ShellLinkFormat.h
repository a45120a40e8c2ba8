#pragma once
// Constants and text codecs shared by the shell-link reader and writer.
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin::shelllink {

inline constexpr std::uint32_t kHeaderSize = 0x4C;
// {00021401-0000-0000-C000-000000000046} as stored (first three fields little-endian).
inline constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags
inline constexpr std::uint32_t kHasLinkTargetIdList = 0x01;
inline constexpr std::uint32_t kHasLinkInfo = 0x02;
inline constexpr std::uint32_t kHasName = 0x04;
inline constexpr std::uint32_t kHasRelativePath = 0x08;
inline constexpr std::uint32_t kHasWorkingDir = 0x10;
inline constexpr std::uint32_t kHasArguments = 0x20;
inline constexpr std::uint32_t kHasIconLocation = 0x40;
inline constexpr std::uint32_t kIsUnicode = 0x80;
inline constexpr std::uint32_t kForceNoLinkInfo = 0x100;

// LinkInfo
inline constexpr std::uint32_t kLinkInfoHeaderSize = 0x1C;         // without Unicode offsets
inline constexpr std::uint32_t kLinkInfoHeaderSizeUnicode = 0x24;  // with them
inline constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;
inline constexpr std::uint32_t kDriveFixed = 3;

// UTF-16LE code units <-> UTF-8. Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace pellorin::shelllink
