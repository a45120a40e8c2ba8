#include "core/config/RegFileData.h"

#include <algorithm>

#include "core/base/StrUtils.h"
#include "core/config/RegValueData.h"

namespace pellorin {

namespace {

constexpr std::string_view OldHeader = "REGEDIT4";

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool IsBelow(std::string_view path, std::string_view key) {
    return path.size() > key.size() + 1 && path[key.size()] == '\\' && StartsText(key, path);
}

bool IsKeyOrBelow(std::string_view path, std::string_view key) { return SameText(path, key) || IsBelow(path, key); }

// "[path]" gives the path; anything else is not a key line.
bool ParseKeyLine(std::string_view line, std::string& path) {
    std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
    path = trimmed.substr(1, trimmed.size() - 2);
    return true;
}

// "name"=data or @=data.
bool ParseValueLine(std::string_view line, TRegLine& result) {
    std::string text = TrimLeft(line);
    size_t pos = 0;
    if (text.starts_with('@')) {
        result.Name.clear();
        pos = 1;
    } else if (!text.starts_with('"') || !ReadQuotedRegText(text, pos, result.Name)) {
        return false;
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size() || text[pos] != '=') return false;
    result.Data = Trim(std::string_view(text).substr(pos + 1));
    result.IsValue = true;
    return true;
}

bool ContinuesOnNextLine(const TRegLine& line) {
    return StartsText("hex", line.Data) && line.Data.ends_with('\\');
}

std::string LineText(const TRegLine& line) {
    if (!line.IsValue) return line.Data;
    std::string name = line.Name.empty() ? "@" : "\"" + EscapeRegText(line.Name) + "\"";
    return name + "=" + line.Data;
}

}  // namespace

TRegFileData TRegFileData::Parse(std::string_view text) {
    TRegFileData data;
    const std::string defaultHeader = data.FHeader;
    std::vector<std::string_view> lines = SplitLines(text);
    std::string currentKey;
    bool inKey = false;
    bool headerSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (Trim(line).empty()) continue;
        std::string trimmed = Trim(line);
        if (!headerSeen && !inKey && data.FPreamble.empty() && (trimmed == defaultHeader || trimmed == OldHeader)) {
            data.FHeader = trimmed;
            headerSeen = true;
            continue;
        }
        std::string path;
        if (ParseKeyLine(line, path)) {
            currentKey = path;
            inKey = true;
            data.CreateKey(currentKey);
            continue;
        }
        TRegLine entry;
        if (ParseValueLine(line, entry)) {
            while (ContinuesOnNextLine(entry) && i + 1 < lines.size()) entry.Data += "\n" + std::string(lines[++i]);
        } else {
            entry = TRegLine{false, {}, std::string(line)};
        }
        if (inKey)
            data.AddLine(currentKey, std::move(entry));
        else
            data.FPreamble.push_back(LineText(entry));
    }
    return data;
}

std::string TRegFileData::Serialize() const {
    std::string out = FHeader + "\n\n";
    for (const std::string& line : FPreamble) out += line + "\n";
    if (!FPreamble.empty()) out += "\n";
    for (const TRegKeyBlock& block : FKeys) {
        out += "[" + block.Path + "]\n";
        for (const TRegLine& line : block.Lines) out += LineText(line) + "\n";
        out += "\n";
    }
    return out;
}

TRegKeyBlock* TRegFileData::FindBlock(std::string_view path) {
    auto it = std::find_if(FKeys.begin(), FKeys.end(), [&](const TRegKeyBlock& b) { return SameText(b.Path, path); });
    return it == FKeys.end() ? nullptr : &*it;
}

const TRegKeyBlock* TRegFileData::FindBlock(std::string_view path) const {
    return const_cast<TRegFileData*>(this)->FindBlock(path);
}

void TRegFileData::AddLine(std::string_view path, TRegLine line) {
    CreateKey(path);
    FindBlock(path)->Lines.push_back(std::move(line));
}

bool TRegFileData::KeyExists(std::string_view path) const {
    return std::any_of(FKeys.begin(), FKeys.end(), [&](const TRegKeyBlock& b) { return IsKeyOrBelow(b.Path, path); });
}

bool TRegFileData::CreateKey(std::string_view path) {
    if (FindBlock(path)) return false;
    FKeys.push_back(TRegKeyBlock{std::string(path), {}});
    return true;
}

bool TRegFileData::DeleteKey(std::string_view path) {
    size_t before = FKeys.size();
    std::erase_if(FKeys, [&](const TRegKeyBlock& b) { return IsKeyOrBelow(b.Path, path); });
    return FKeys.size() != before;
}

std::vector<std::string> TRegFileData::SubKeyNames(std::string_view path) const {
    std::vector<std::string> names;
    for (const TRegKeyBlock& block : FKeys) {
        if (!IsBelow(block.Path, path)) continue;
        std::string_view rest = std::string_view(block.Path).substr(path.size() + 1);
        std::string name(rest.substr(0, rest.find('\\')));
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); }))
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> TRegFileData::ValueNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const TRegKeyBlock* block = FindBlock(path))
        for (const TRegLine& line : block->Lines)
            if (line.IsValue && std::none_of(names.begin(), names.end(),
                                             [&](const std::string& n) { return SameText(n, line.Name); }))
                names.push_back(line.Name);
    return names;
}

const std::string* TRegFileData::FindValue(std::string_view path, std::string_view name) const {
    const TRegKeyBlock* block = FindBlock(path);
    if (!block) return nullptr;
    auto it = std::find_if(block->Lines.rbegin(), block->Lines.rend(),
                           [&](const TRegLine& l) { return l.IsValue && SameText(l.Name, name); });
    return it == block->Lines.rend() ? nullptr : &it->Data;
}

void TRegFileData::SetValue(std::string_view path, std::string_view name, std::string data) {
    CreateKey(path);
    std::vector<TRegLine>& lines = FindBlock(path)->Lines;
    auto matches = [&](const TRegLine& l) { return l.IsValue && SameText(l.Name, name); };
    auto last = std::find_if(lines.rbegin(), lines.rend(), matches);
    if (last == lines.rend()) {
        lines.push_back(TRegLine{true, std::string(name), std::move(data)});
        return;
    }
    // Earlier lines of the same name were hidden by the last one; drop them.
    size_t keep = size_t(lines.rend() - last) - 1;
    std::vector<TRegLine> kept;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i == keep || !matches(lines[i])) kept.push_back(std::move(lines[i]));
    lines = std::move(kept);
    for (TRegLine& line : lines)
        if (matches(line)) line.Data = std::move(data);
}

bool TRegFileData::DeleteValue(std::string_view path, std::string_view name) {
    TRegKeyBlock* block = FindBlock(path);
    if (!block) return false;
    return std::erase_if(block->Lines, [&](const TRegLine& l) { return l.IsValue && SameText(l.Name, name); }) > 0;
}

}  // namespace pellorin
