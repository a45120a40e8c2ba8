#pragma once
// EUserFileError: "users.dat" cannot be used at all (wrong size, or an old
// file that could not be converted). The message is the text a person sees;
// "\r" in it is a real carriage return (a line break in message boxes).
//
// A program host shows it and ends with exit code 1
// (EndProgramOnUserFileError); a library host (automation library, applet)
// reports it to its caller instead and keeps its process alive.
#include <functional>
#include <string>

#include "core/base/Exception.h"

namespace pellorin {

inline constexpr const char* UserFileIncompatibleText =
    "Existing file, containing user information\ris not compatible with current version.";
inline constexpr const char* UserFileConversionText =
    "There was an error converting existing users file to new version\r"
    "Please manually delete users.dat in FTP server directory";

class EUserFileError : public Exception {
public:
    using Exception::Exception;
};

// Shows the error through show (a message box, a log line) or, when show is
// empty, on standard error with each "\r" as a line break; then ends the
// program with exit code 1.
[[noreturn]] void EndProgramOnUserFileError(const EUserFileError& error,
                                            const std::function<void(const std::string&)>& show = {});

}  // namespace pellorin
