#pragma once
// Base of every exception the suite raises: a message text, nothing else.
// Failures are reported by throwing one of these (or a subclass); the text is
// what a person or a peer sees, so it is kept exactly as raised.
#include <exception>
#include <string>

namespace pellorin {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

}  // namespace pellorin
