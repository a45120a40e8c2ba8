// ReadElfSection over hand-made ELF images: every class and byte order, the
// extended section numbering, and damaged files that must not be trusted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/base/OSError.h"
#include "core/inet/ElfSection.h"

namespace pellorin {
namespace {

struct TElfImage {
    bool Is64 = true;
    bool BigEndian = false;
    bool ExtendedNumbering = false;
    uint64_t DataOffsetShift = 0;  // moves the data section's offset (damage)
    uint64_t TableOffsetShift = 0;  // moves the section header table (damage)
    std::string Data = "version block";

    void Put(std::string& out, size_t at, uint64_t value, size_t size) const {
        if (out.size() < at + size) out.resize(at + size, '\0');
        for (size_t i = 0; i < size; ++i) {
            size_t pos = BigEndian ? at + size - 1 - i : at + i;
            out[pos] = static_cast<char>((value >> (8 * i)) & 0xff);
        }
    }

    // Sections: null, ".shstrtab", ".text", ".pellorin_version".
    std::string Build() const {
        const std::string names = std::string("\0.shstrtab\0.text\0.pellorin_version\0", 36);
        const size_t headerSize = Is64 ? 64 : 52, entrySize = Is64 ? 64 : 40, word = Is64 ? 8 : 4;
        const size_t namesAt = headerSize, dataAt = namesAt + names.size();
        const size_t tableAt = dataAt + Data.size();
        std::string out = std::string("\x7f" "ELF", 4) + char(Is64 ? 2 : 1) + char(BigEndian ? 2 : 1) + char(1);
        out.resize(headerSize, '\0');
        out.replace(namesAt, names.size(), names);
        out.replace(dataAt, Data.size(), Data);
        Put(out, Is64 ? 0x28 : 0x20, tableAt + TableOffsetShift, word);
        Put(out, Is64 ? 0x3a : 0x2e, entrySize, 2);
        Put(out, Is64 ? 0x3c : 0x30, ExtendedNumbering ? 0 : 4, 2);
        Put(out, Is64 ? 0x3e : 0x32, ExtendedNumbering ? 0xffff : 1, 2);
        struct TSection { uint32_t Name, Type; uint64_t Offset, Size, Link; };
        const TSection sections[] = {
            {0, 0, 0, ExtendedNumbering ? 4u : 0u, ExtendedNumbering ? 1u : 0u},
            {1, 3, namesAt, names.size(), 0},
            {11, 1, 0, 0, 0},
            {17, 1, dataAt + DataOffsetShift, Data.size(), 0},
        };
        for (size_t i = 0; i < 4; ++i) {
            size_t at = tableAt + i * entrySize;
            out.resize(at + entrySize, '\0');
            Put(out, at, sections[i].Name, 4);
            Put(out, at + 4, sections[i].Type, 4);
            Put(out, at + (Is64 ? 0x18 : 0x10), sections[i].Offset, word);
            Put(out, at + (Is64 ? 0x20 : 0x14), sections[i].Size, word);
            Put(out, at + (Is64 ? 0x28 : 0x18), sections[i].Link, 4);
        }
        return out;
    }
};

class ElfSectionTest : public ::testing::Test {
protected:
    std::string Write(const std::string& bytes) {
        std::ofstream(FPath, std::ios::binary | std::ios::trunc) << bytes;
        return FPath;
    }
    void TearDown() override { unlink(FPath.c_str()); }

    std::string FPath = testing::TempDir() + "elf_section_" + std::to_string(getpid());
};

TEST_F(ElfSectionTest, FindsTheSectionInEveryClassAndByteOrder) {
    for (bool is64 : {false, true})
        for (bool bigEndian : {false, true})
            for (bool extended : {false, true}) {
                TElfImage image;
                image.Is64 = is64;
                image.BigEndian = bigEndian;
                image.ExtendedNumbering = extended;
                SCOPED_TRACE(testing::Message() << "64-bit " << is64 << " big-endian " << bigEndian
                                                << " extended " << extended);
                auto data = ReadElfSection(Write(image.Build()), ".pellorin_version");
                ASSERT_TRUE(data.has_value());
                EXPECT_EQ(*data, image.Data);
                EXPECT_FALSE(ReadElfSection(FPath, ".pellorin").has_value()) << "names match whole";
                EXPECT_EQ(ReadElfSection(FPath, ".text"), std::string());
            }
}

TEST_F(ElfSectionTest, DamagedOrForeignFilesGiveNothing) {
    TElfImage pastEnd;
    pastEnd.DataOffsetShift = 4096;
    TElfImage tableOutside;
    tableOutside.TableOffsetShift = 1u << 30;
    const std::string whole = TElfImage().Build();
    const std::string cases[] = {
        pastEnd.Build(),
        tableOutside.Build(),
        whole.substr(0, whole.size() - 10),  // last section header cut off
        whole.substr(0, 30),                  // file header cut off
        "#!/bin/sh\necho not a program\n",
        "",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(ReadElfSection(Write(bytes), ".pellorin_version").has_value());
    }
}

TEST_F(ElfSectionTest, SectionLargerThanAllowedGivesNothing) {
    EXPECT_FALSE(ReadElfSection(Write(TElfImage().Build()), ".pellorin_version", 4).has_value());
}

TEST_F(ElfSectionTest, FileThatCannotBeOpenedRaisesTheSystemError) {
    try {
        ReadElfSection(FPath + ".missing", ".pellorin_version");
        FAIL() << "no error";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_EQ(e.Message(), "System Error.  Code: 2.\nNo such file or directory");
    }
}

}  // namespace
}  // namespace pellorin
