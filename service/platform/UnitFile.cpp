#include "service/platform/UnitFile.h"

#include <cstddef>
#include <vector>

namespace pellorin {

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

bool IsSectionHeader(std::string_view line) { return !line.empty() && line.front() == '['; }

bool IsKeyLine(std::string_view line, std::string_view key) {
    if (line.substr(0, key.size()) != key) return false;
    std::string_view rest = line.substr(key.size());
    size_t pos = rest.find_first_not_of(" \t");
    return pos != std::string_view::npos && rest[pos] == '=';
}

}  // namespace

std::string UnitText(std::string_view text) {
    while (!text.empty() && text.back() == '\\') text.remove_suffix(1);
    std::string result;
    for (char c : text) {
        if (c == '%') result += '%';
        result += c;
    }
    return result;
}

std::string UnitQuotedPath(std::string_view path) {
    std::string result = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"') result += '\\';
        if (c == '%' || c == '$') result += c;
        result += c;
    }
    return result + "\"";
}

std::string UnitFileText(std::string_view displayName, std::string_view programPath) {
    return "[Unit]\n"
           "Description=" + UnitText(displayName) + "\n"
           "Wants=network-online.target\n"
           "After=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "ExecStart=" + UnitQuotedPath(programPath) + "\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

std::string SetUnitValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value) {
    const std::string header = "[" + std::string(section) + "]";
    const std::string newLine = std::string(key) + "=" + std::string(value);
    const std::vector<std::string_view> views = Lines(text);
    std::vector<std::string> lines(views.begin(), views.end());
    size_t start = 0;
    while (start < lines.size() && lines[start] != header) ++start;
    if (start == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        lines.push_back(newLine);
    } else {
        size_t end = start + 1;
        while (end < lines.size() && !IsSectionHeader(lines[end])) ++end;
        size_t insertAt = end;
        while (insertAt > start + 1 && lines[insertAt - 1].empty()) --insertAt;  // before the blank lines
        bool replaced = false;
        for (size_t i = start + 1; i < end && !replaced; ++i)
            if (IsKeyLine(lines[i], key)) lines[i] = newLine, replaced = true;
        if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    }
    std::string result;
    for (const std::string& line : lines) result += line + "\n";
    return result;
}

}  // namespace pellorin
