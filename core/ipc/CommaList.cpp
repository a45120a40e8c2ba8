#include "core/ipc/CommaList.h"

#include <algorithm>

namespace pellorin {

namespace {

bool IsSeparatorChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(std::string_view item) {
    return std::any_of(item.begin(), item.end(), [](char c) { return IsSeparatorChar(c) || c == ',' || c == '"'; });
}

std::string Quoted(std::string_view item) {
    std::string out = "\"";
    for (char c : item) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

void SkipBlanks(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsSeparatorChar(text[pos])) ++pos;
}

// pos is at the opening quote; leaves pos after the closing one.
std::string TakeQuotedItem(std::string_view text, size_t& pos) {
    std::string item;
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != '"') {
            item += text[pos];
        } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
            item += '"';
            ++pos;
        } else {
            ++pos;
            break;
        }
    }
    return item;
}

std::string TakePlainItem(std::string_view text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && text[pos] != ',' && !IsSeparatorChar(text[pos])) ++pos;
    return std::string(text.substr(start, pos - start));
}

}  // namespace

std::string CommaList(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
    }
    return out;
}

std::vector<std::string> SplitCommaList(std::string_view text) {
    std::vector<std::string> items;
    size_t pos = 0;
    SkipBlanks(text, pos);
    while (pos < text.size()) {
        items.push_back(text[pos] == '"' ? TakeQuotedItem(text, pos) : TakePlainItem(text, pos));
        SkipBlanks(text, pos);
        if (pos < text.size() && text[pos] == ',') {
            if (++pos == text.size()) items.emplace_back();
            SkipBlanks(text, pos);
        }
    }
    return items;
}

}  // namespace pellorin
