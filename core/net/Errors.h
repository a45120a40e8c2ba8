#pragma once
// The socket layer's exceptions. Stack failures carry Windows Sockets error
// numbers (10048, 10061, ...) whatever the platform reported, so that the texts
// stay the same everywhere; the platform's own numbers are mapped in one place
// (ErrorMap.h).
#include <string>

#include "core/base/Exception.h"

namespace pellorin {

// A failure of the socket stack. The text for a known Windows Sockets code is
// taken from the table ("[10048] Address already in use"); an unknown code
// gives "Winsock error no " followed by the code.
class EWinsockError : public Exception {
public:
    explicit EWinsockError(int code);
    // A failure that has no code of its own (Code() is then -1).
    explicit EWinsockError(std::string message);

    int Code() const noexcept { return FCode; }

    // The table text for code, or "Winsock error no <code>".
    static std::string TextOf(int code);

private:
    int FCode;
};

// No activity for TimeOut seconds.
class EmsTimedOutError : public Exception {
public:
    EmsTimedOutError() : Exception("Operation timed out") {}
};

// Cancel was called during the operation.
class EmsCanceledError : public Exception {
public:
    EmsCanceledError() : Exception("Operation has been canceled") {}
};

// A line outgrew the line buffer.
class EmsTooMuchDataError : public Exception {
public:
    EmsTooMuchDataError() : Exception("Buffer is full. Will disconnect.") {}
};

// General failures with a text given by the raiser (HTTP client, chunked
// bodies: "Error receiving the stream").
class EmsError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pellorin
