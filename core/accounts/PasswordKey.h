#pragma once
// PasswordKey: the 72 printable bytes that scramble stored passwords. Every
// program of the suite must use the same key: a users file written with one
// key cannot be read with another.
//
// The key is chosen when the suite is built (CMake cache variable
// PELLORIN_PASSWORD_KEY, 72 printable ASCII characters). At run time the
// environment variable PELLORIN_PASSWORD_KEY replaces it when it holds exactly
// 72 printable ASCII characters (codes 32 to 126); any other value is ignored
// with a warning on standard error, and the built-in key stays in use.
#include <cstddef>
#include <string>

namespace pellorin {

inline constexpr size_t PasswordKeyLength = 72;
inline constexpr const char* PasswordKeyVariable = "PELLORIN_PASSWORD_KEY";

// The key in use: resolved once per process, then constant. Thread-safe.
const std::string& PasswordKey();

// The key this build was made with.
std::string BuiltInPasswordKey();

// The key to use when the environment holds environmentValue (nullptr: not
// set). When the value is set but not usable, returns the built-in key and
// puts the reason into warning; otherwise leaves warning empty.
std::string ResolvePasswordKey(const char* environmentValue, std::string& warning);

}  // namespace pellorin
