#include "core/config/CommaText.h"

namespace pellorin {

namespace {

constexpr char Quote = '"';
constexpr char Delimiter = ',';

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(std::string_view item) {
    for (char c : item)
        if (IsBlank(c) || c == Quote || c == Delimiter) return true;
    return false;
}

std::string Quoted(std::string_view item) {
    std::string result(1, Quote);
    for (char c : item) {
        if (c == Quote) result += Quote;
        result += c;
    }
    result += Quote;
    return result;
}

// Reads the quoted item starting at text[pos] (a quote); a doubled quote stands
// for one, and without a closing quote the item runs to the end.
std::string TakeQuoted(std::string_view text, size_t& pos) {
    std::string item;
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == Quote) {
            if (pos + 1 < text.size() && text[pos + 1] == Quote) {
                item += Quote;
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        item += text[pos++];
    }
    return item;
}

std::string TakePlain(std::string_view text, size_t& pos) {
    size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != Delimiter) ++pos;
    return std::string(text.substr(start, pos - start));
}

void SkipBlanks(std::string_view text, size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

}  // namespace

std::string ListToCommaText(const std::vector<std::string>& items) {
    if (items.size() == 1 && items[0].empty()) return std::string(2, Quote);
    std::string result;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) result += Delimiter;
        result += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
    }
    return result;
}

std::vector<std::string> CommaTextToList(std::string_view text) {
    // A character of code 0 ends the text, as it ends a registry string.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    size_t pos = 0;
    SkipBlanks(text, pos);
    while (pos < text.size()) {
        items.push_back(text[pos] == Quote ? TakeQuoted(text, pos) : TakePlain(text, pos));
        SkipBlanks(text, pos);
        if (pos < text.size() && text[pos] == Delimiter) {
            if (pos + 1 == text.size()) items.emplace_back();
            ++pos;
            SkipBlanks(text, pos);
        }
    }
    return items;
}

}  // namespace pellorin
