#include "core/inet/VersionInfo.h"

#include <cstdio>
#include <map>
#include <optional>

#include "core/base/OSError.h"
#include "core/base/StrUtils.h"
#include "core/inet/ElfSection.h"

namespace pellorin {

namespace {

constexpr size_t MaxVersionTextLength = 255;

// Keys of the block compare without regard to case, as resource keys do.
struct TKeyLess {
    bool operator()(const std::string& a, const std::string& b) const { return UpperCase(a) < UpperCase(b); }
};
using TVersionValues = std::map<std::string, std::string, TKeyLess>;

// The block: the magic text, then key and value pairs, each text ended by a
// zero byte, up to an empty key (or the end of the section).
std::optional<TVersionValues> ParseBlock(std::string_view block) {
    auto next = [&block]() -> std::optional<std::string_view> {
        size_t end = block.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view text = block.substr(0, end);
        block.remove_prefix(end + 1);
        return text;
    };
    if (next() != VersionBlockMagic) return std::nullopt;
    TVersionValues values;
    while (auto key = next()) {
        if (key->empty()) break;
        auto value = next();
        if (!value) break;
        values.emplace(std::string(*key), std::string(*value));
    }
    return values;
}

// "\StringFileInfo\040904E4\" for the first translation listed. The list is
// given as groups of eight hexadecimal digits (language, then code page).
std::optional<std::string> StringTablePath(const TVersionValues& values) {
    auto translation = values.find("\\VarFileInfo\\Translation");
    if (translation == values.end()) return std::nullopt;
    unsigned language = 0, codePage = 0;
    if (std::sscanf(translation->second.c_str(), "%4x%4x", &language, &codePage) != 2) return std::nullopt;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%04X%04X", language & 0xffff, codePage & 0xffff);
    return "\\StringFileInfo\\" + std::string(digits) + "\\";
}

EOSError NoVersionData() {
    return EOSError(ErrorResourceTypeNotFound, "System Error.  Code: 1813.\n"
                                               "The specified resource type cannot be found in the image file.");
}

}  // namespace

void TmsVersionInfo::Read(const std::string& fileName) {
    if (!FFileName.empty() && SameText(fileName, FFileName)) return;
    auto block = ReadElfSection(fileName, VersionSectionName);
    if (!block || !ReadBlock(*block)) throw NoVersionData();
    FFileName = fileName;
}

bool TmsVersionInfo::ReadBlock(std::string_view block) {
    auto values = ParseBlock(block);
    if (!values) return false;
    auto table = StringTablePath(*values);
    if (!table) return false;
    for (size_t i = 0; i < ValueNames.size(); ++i) {
        auto found = values->find(*table + std::string(ValueNames[i]));
        FValues[i] = found == values->end() ? std::string() : found->second;
    }
    FFileName.clear();
    return true;
}

std::string TmsVersionInfo::Value(std::string_view name) const {
    for (size_t i = 0; i < ValueNames.size(); ++i)
        if (SameText(name, ValueNames[i])) return FValues[i];
    return {};
}

std::string VersionText(const TmsVersionInfo& info) {
    std::string text =
        info.ProductName() + ", Version " + info.ProductVersion() + " (" + info.FileVersion() + ")";
    if (text.size() > MaxVersionTextLength) text.resize(MaxVersionTextLength);
    return text;
}

}  // namespace pellorin
