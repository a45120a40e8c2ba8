#pragma once
// Maps the platform's error numbers onto Windows Sockets codes. Internal to
// core/net: the one place where errno and getaddrinfo codes are translated.
namespace pellorin {

// errno value -> Windows Sockets code (EADDRINUSE -> 10048, ...). An errno
// without a counterpart is returned unchanged.
int WinsockCodeOfErrno(int errnum);

// getaddrinfo()/getnameinfo() result -> Windows Sockets code (EAI_NONAME ->
// 11001, ...); EAI_SYSTEM maps errno.
int WinsockCodeOfGai(int gaiError);

// Raise EWinsockError for the mapped errno / getaddrinfo code.
[[noreturn]] void RaiseErrno(int errnum);
[[noreturn]] void RaiseGaiError(int gaiError);

}  // namespace pellorin
