#pragma once
// Records written byte by byte from the documented layouts, independent of the
// code under test, so that tests compare against the file formats themselves.
#include <cstdint>
#include <string>

namespace pellorin::test {

inline void PutText(std::string& record, size_t offset, const std::string& text) {
    record[offset] = static_cast<char>(text.size());
    record.replace(offset + 1, text.size(), text);
}

// A 1050-byte user record: version at 0, texts at 1, 257, 513 and 769, the
// eleven flag bytes from 1025 on, reserved bytes from 1036 on.
inline std::string UserRecordBytes(uint8_t version, const std::string& name, const std::string& storedPassword,
                                   const std::string& home, const std::string& ipHome,
                                   const std::string& flags = std::string(11, '\0'),
                                   const std::string& reserved = std::string(14, '\0')) {
    std::string record(1050, '\0');
    record[0] = static_cast<char>(version);
    PutText(record, 1, name);
    PutText(record, 257, storedPassword);
    PutText(record, 513, home);
    PutText(record, 769, ipHome);
    record.replace(1025, 11, flags);
    record.replace(1036, 14, reserved);
    return record;
}

// A 55-byte IP rule record: 20 reserved bytes, kind at 20, texts at 21 and 38.
inline std::string RuleRecordBytes(uint8_t kind, const std::string& address, const std::string& high) {
    std::string record(55, '\0');
    record[20] = static_cast<char>(kind);
    PutText(record, 21, address);
    PutText(record, 38, high);
    return record;
}

}  // namespace pellorin::test
