#include "core/ftp/Mask.h"

namespace pellorin {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool InRange(char c, char lo, char hi) {
    auto v = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(lo) <= v && v <= static_cast<unsigned char>(hi);
}

// Does the bracket set mask[open+1 .. close-1] accept c?
bool SetAccepts(std::string_view set, char c) {
    bool negate = !set.empty() && set[0] == '!';
    if (negate) set.remove_prefix(1);
    bool found = false;
    for (size_t i = 0; i < set.size() && !found; ++i) {
        char lo = set[i];
        char hi = lo;
        if (i + 2 < set.size() && set[i + 1] == '-') {
            hi = set[i + 2];
            i += 2;
        }
        found = InRange(c, lo, hi) || InRange(Lower(c), lo, hi) || InRange(Upper(c), lo, hi);
    }
    return found != negate;
}

// Matches one mask token (a plain character, "?" or a bracket set) at
// mask[pos] against c; sets next to the position after the token.
bool TokenMatches(std::string_view mask, size_t pos, char c, size_t& next) {
    char m = mask[pos];
    next = pos + 1;
    if (m == '?') return true;
    if (m == '[') {
        size_t close = mask.find(']', pos + 1);
        if (close != std::string_view::npos) {
            next = close + 1;
            return SetAccepts(mask.substr(pos + 1, close - pos - 1), c);
        }
    }
    return Lower(m) == Lower(c);
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    // Classic wildcard walk with one back-track point: every token other than
    // "*" consumes exactly one character, so retrying from the last star is
    // enough and the cost stays proportional to name size times mask size.
    size_t n = 0, m = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        size_t next = 0;
        if (m < mask.size() && mask[m] == '*') {
            starMask = ++m;
            starName = n;
        } else if (m < mask.size() && TokenMatches(mask, m, name[n], next)) {
            m = next;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool MatchesFileMask(std::string_view name, std::string_view mask) {
    return mask == "*.*" || MatchesMask(name, mask);
}

std::vector<std::string> SplitMaskList(std::string_view text) {
    std::vector<std::string> masks;
    std::string item;
    bool quoted = false;
    auto flush = [&] {
        if (!item.empty()) masks.push_back(item);
        item.clear();
    };
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ',' || c == ';' || c == ' ')) {
            flush();
        } else {
            item += c;
        }
    }
    flush();
    if (masks.empty()) masks.emplace_back("*.*");
    return masks;
}

}  // namespace pellorin
