#pragma once
// The two ways SITE subcommands read their arguments, and the argument of
// SITE RIGHTS.
//
// Positional: the n-th word (from 1); words are separated by blanks, extra
// blanks around them are ignored; a missing word is empty.
//
// Options: a slash, one letter and a colon ("/z:"), the letter in any case,
// followed by the value: the text after the first such option up to the next
// blank that is followed by "/", trimmed. A file list ("/f:") ends at the next
// "/" instead. A missing option is empty.
#include <string>
#include <string_view>

namespace pellorin {

std::string WordOf(std::string_view text, int n);

// Whether text holds the option "/letter:".
bool HasOption(std::string_view text, char letter);
std::string OptionOf(std::string_view text, char letter);
std::string FileListOption(std::string_view text, char letter);

// Changes of the four main rights asked for by SITE RIGHTS: 0 withdraw,
// 1 grant, 2 leave as it is (TUserList::SetRights).
struct TRightsChange {
    int Read = 2;
    int Write = 2;
    int List = 2;
    int Delete = 2;
};

// Reads pairs of a right letter (R, W, L, D, any case) and a sign ("+" or
// "-"), e.g. "R-W+"; the first pair naming a right decides. Raises
// pellorin::Exception "Invalid value with RIGHTS command" (odd length),
// "Invalid parameter" (a letter place holding something else), "Invalid sign"
// (a sign place holding something else) or "Error in parameter".
TRightsChange ParseRightsArgument(std::string_view text);

}  // namespace pellorin
