#include "core/ftp/SiteArguments.h"

#include <cctype>

#include "core/base/Exception.h"
#include "core/base/StrUtils.h"

namespace pellorin {

namespace {

// Where the value of "/letter:" starts, or npos.
std::size_t ValueStart(std::string_view text, char letter) {
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '/' && std::toupper(static_cast<unsigned char>(text[i + 1])) == wanted && text[i + 2] == ':')
            return i + 3;
    }
    return std::string_view::npos;
}

// The sign following the first occurrence of right in upper (already
// checked), as a TRightsChange value.
int ChangeOf(std::string_view upper, char right) {
    std::size_t at = upper.find(right);
    if (at == std::string_view::npos) return 2;
    char sign = at + 1 < upper.size() ? upper[at + 1] : '\0';
    if (sign == '+') return 1;
    if (sign == '-') return 0;
    throw Exception("Error in parameter");
}

}  // namespace

std::string WordOf(std::string_view text, int n) {
    std::size_t i = 0;
    for (int word = 1;; ++word) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) return {};
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        if (word == n) return std::string(text.substr(i, end - i));
        i = end;
    }
}

bool HasOption(std::string_view text, char letter) { return ValueStart(text, letter) != std::string_view::npos; }

std::string OptionOf(std::string_view text, char letter) {
    std::size_t start = ValueStart(text, letter);
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find(" /", start);
    return Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string FileListOption(std::string_view text, char letter) {
    std::size_t start = ValueStart(text, letter);
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find('/', start);
    return Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

TRightsChange ParseRightsArgument(std::string_view text) {
    if (text.size() % 2 != 0) throw Exception("Invalid value with RIGHTS command");
    const std::string upper = UpperCase(text);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const char c = upper[i];
        const bool isSign = c == '+' || c == '-';
        if (i % 2 == 0 && !isSign && std::string_view("RWLD").find(c) == std::string_view::npos)
            throw Exception("Invalid parameter");
        if (i % 2 == 1 && !isSign) throw Exception("Invalid sign");
    }
    TRightsChange change;
    change.Read = ChangeOf(upper, 'R');
    change.Write = ChangeOf(upper, 'W');
    change.List = ChangeOf(upper, 'L');
    change.Delete = ChangeOf(upper, 'D');
    return change;
}

}  // namespace pellorin
