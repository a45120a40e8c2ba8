#include "core/inet/ElfSection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/base/OSError.h"

namespace pellorin {

namespace {

constexpr uint16_t SHN_UNDEF_ = 0;
constexpr uint16_t SHN_XINDEX_ = 0xffff;
constexpr uint32_t SHT_NOBITS_ = 8;
constexpr uint64_t MaxSectionCount = 1u << 20;
constexpr uint64_t MaxNameTableSize = 16u << 20;

class TFile {
public:
    explicit TFile(const std::string& fileName) : FFd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (FFd < 0 || fstat(FFd, &st) != 0) {
            int error = errno;
            if (FFd >= 0) close(FFd);
            throw EOSError(error);
        }
        FSize = static_cast<uint64_t>(st.st_size);
    }
    ~TFile() {
        if (FFd >= 0) close(FFd);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    uint64_t Size() const { return FSize; }
    bool Contains(uint64_t offset, uint64_t length) const { return offset <= FSize && length <= FSize - offset; }

    // The bytes at offset, or nothing when they lie (partly) outside the file.
    std::optional<std::string> ReadAt(uint64_t offset, uint64_t length) const {
        if (!Contains(offset, length)) return std::nullopt;
        std::string data(length, '\0');
        size_t done = 0;
        while (done < length) {
            ssize_t n = pread(FFd, data.data() + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EOSError(errno);
            if (n == 0) return std::nullopt;  // the file shrank under us
            done += static_cast<size_t>(n);
        }
        return data;
    }

private:
    int FFd;
    uint64_t FSize = 0;
};

// Field reader for one ELF flavour: word sizes and byte order.
struct TElfLayout {
    bool Is64;
    bool BigEndian;

    uint64_t Get(std::string_view data, size_t offset, size_t size) const {
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            size_t at = BigEndian ? offset + i : offset + size - 1 - i;
            value = (value << 8) | static_cast<uint8_t>(data[at]);
        }
        return value;
    }
    size_t Word() const { return Is64 ? 8 : 4; }

    // File header fields.
    size_t FileHeaderSize() const { return Is64 ? 64 : 52; }
    uint64_t SectionTableOffset(std::string_view h) const { return Get(h, Is64 ? 0x28 : 0x20, Word()); }
    uint64_t SectionEntrySize(std::string_view h) const { return Get(h, Is64 ? 0x3a : 0x2e, 2); }
    uint64_t SectionCount(std::string_view h) const { return Get(h, Is64 ? 0x3c : 0x30, 2); }
    uint64_t NameTableIndex(std::string_view h) const { return Get(h, Is64 ? 0x3e : 0x32, 2); }

    // Section header fields.
    size_t SectionHeaderSize() const { return Is64 ? 64 : 40; }
    uint64_t NameOffset(std::string_view s) const { return Get(s, 0, 4); }
    uint64_t Type(std::string_view s) const { return Get(s, 4, 4); }
    uint64_t Offset(std::string_view s) const { return Get(s, Is64 ? 0x18 : 0x10, Word()); }
    uint64_t Size(std::string_view s) const { return Get(s, Is64 ? 0x20 : 0x14, Word()); }
    uint64_t Link(std::string_view s) const { return Get(s, Is64 ? 0x28 : 0x18, 4); }
};

std::optional<TElfLayout> LayoutOf(std::string_view ident) {
    if (ident.substr(0, 4) != "\x7f" "ELF") return std::nullopt;
    uint8_t elfClass = static_cast<uint8_t>(ident[4]);
    uint8_t byteOrder = static_cast<uint8_t>(ident[5]);
    if ((elfClass != 1 && elfClass != 2) || (byteOrder != 1 && byteOrder != 2)) return std::nullopt;
    return TElfLayout{elfClass == 2, byteOrder == 2};
}

class TSectionTable {
public:
    TSectionTable(const TFile& file, const TElfLayout& layout) : FFile(file), FLayout(layout) {}

    bool Load() {
        auto ident = FFile.ReadAt(0, 16);
        if (!ident) return false;
        auto layout = LayoutOf(*ident);
        if (!layout) return false;
        FLayout = *layout;
        auto header = FFile.ReadAt(0, FLayout.FileHeaderSize());
        if (!header) return false;
        FEntrySize = FLayout.SectionEntrySize(*header);
        uint64_t offset = FLayout.SectionTableOffset(*header);
        if (offset == 0 || FEntrySize < FLayout.SectionHeaderSize()) return false;
        FTableOffset = offset;
        // Extended numbering: the real count and name table index live in section 0.
        uint64_t count = FLayout.SectionCount(*header);
        uint64_t nameIndex = FLayout.NameTableIndex(*header);
        if (count == 0 || nameIndex == SHN_XINDEX_) {
            auto first = Entry(0);
            if (!first) return false;
            if (count == 0) count = FLayout.Size(*first);
            if (nameIndex == SHN_XINDEX_) nameIndex = FLayout.Link(*first);
        }
        if (count == 0 || count > MaxSectionCount || nameIndex == SHN_UNDEF_ || nameIndex >= count) return false;
        if (!FFile.Contains(FTableOffset, count * FEntrySize)) return false;
        FCount = count;
        FNameIndex = nameIndex;
        return true;
    }

    std::optional<std::string> Find(std::string_view name, size_t maxSize) const {
        auto nameTable = Entry(FNameIndex);
        if (!nameTable) return std::nullopt;
        auto names = Contents(*nameTable, MaxNameTableSize);
        if (!names) return std::nullopt;
        for (uint64_t i = 1; i < FCount; ++i) {
            auto entry = Entry(i);
            if (!entry) return std::nullopt;
            if (NameOf(*names, FLayout.NameOffset(*entry)) == name) return Contents(*entry, maxSize);
        }
        return std::nullopt;
    }

private:
    std::optional<std::string> Entry(uint64_t index) const {
        return FFile.ReadAt(FTableOffset + index * FEntrySize, FLayout.SectionHeaderSize());
    }

    std::optional<std::string> Contents(std::string_view entry, uint64_t maxSize) const {
        if (FLayout.Type(entry) == SHT_NOBITS_) return std::nullopt;
        uint64_t size = FLayout.Size(entry);
        if (size > maxSize) return std::nullopt;
        return FFile.ReadAt(FLayout.Offset(entry), size);
    }

    static std::string_view NameOf(std::string_view names, uint64_t offset) {
        if (offset >= names.size()) return {};
        std::string_view rest = names.substr(offset);
        return rest.substr(0, rest.find('\0'));
    }

    const TFile& FFile;
    TElfLayout FLayout;
    uint64_t FTableOffset = 0;
    uint64_t FEntrySize = 0;
    uint64_t FCount = 0;
    uint64_t FNameIndex = 0;
};

}  // namespace

std::optional<std::string> ReadElfSection(const std::string& fileName, std::string_view sectionName, size_t maxSize) {
    TFile file(fileName);
    TSectionTable table(file, TElfLayout{true, false});
    if (!table.Load()) return std::nullopt;
    return table.Find(sectionName, maxSize);
}

}  // namespace pellorin
