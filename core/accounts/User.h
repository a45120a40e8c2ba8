#pragma once
// TUser: one account, exactly the fields of its 1050-byte record in "users.dat".
//
// Record layout (byte offset, size):
//     0   1  RecordVersion   4 now; 3 = converted from the 1030-byte format
//     1 256  UserName        short text: length byte + up to 255 characters
//   257 256  Password        in the file the scrambled text, in memory plain
//   513 256  HomeDirectory   the account's root directory
//   769 256  IPHome          dotted local address; empty = every IP home
//  1025   1  ReadAccess      booleans, one byte 0 or 1 (read: nonzero = true)
//  1026   1  WriteAccess
//  1027   1  ListAccess
//  1028   1  ApplyIPRules
//  1029   1  ZipAccess
//  1030   1  CopyAccess
//  1031   1  PasswordAccess
//  1032   1  StampAccess
//  1033   1  DOSAccess
//  1034   1  DeleteAccess
//  1035   1  RightsAccess
//  1036  14  Reserved        zero in new accounts, carried over otherwise
// Bytes behind a text's length are ignored on read and written as zeros.
// Texts are single-byte characters; longer texts are cut to 255 when written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pellorin {

struct TUser {
    static constexpr size_t RecordSize = 1050;
    static constexpr size_t OldRecordSize = 1030;  // file versions before 3
    static constexpr uint8_t CurrentVersion = 4;
    static constexpr uint8_t ConvertedVersion = 3;
    static constexpr size_t TextCapacity = 255;

    static constexpr size_t RecordVersionOffset = 0;
    static constexpr size_t UserNameOffset = 1;
    static constexpr size_t PasswordOffset = 257;
    static constexpr size_t HomeDirectoryOffset = 513;
    static constexpr size_t IPHomeOffset = 769;
    static constexpr size_t ReadAccessOffset = 1025;
    static constexpr size_t WriteAccessOffset = 1026;
    static constexpr size_t ListAccessOffset = 1027;
    static constexpr size_t ApplyIPRulesOffset = 1028;
    static constexpr size_t ZipAccessOffset = 1029;
    static constexpr size_t CopyAccessOffset = 1030;
    static constexpr size_t PasswordAccessOffset = 1031;
    static constexpr size_t StampAccessOffset = 1032;
    static constexpr size_t DOSAccessOffset = 1033;
    static constexpr size_t DeleteAccessOffset = 1034;
    static constexpr size_t RightsAccessOffset = 1035;
    static constexpr size_t ReservedOffset = 1036;
    static constexpr size_t ReservedSize = 14;

    using TRecordBytes = std::array<uint8_t, RecordSize>;

    uint8_t RecordVersion = CurrentVersion;
    std::string UserName;
    std::string Password;
    std::string HomeDirectory;
    std::string IPHome;
    bool ReadAccess = false;
    bool WriteAccess = false;
    bool ListAccess = false;
    bool ApplyIPRules = false;
    bool ZipAccess = false;
    bool CopyAccess = false;
    bool PasswordAccess = false;
    bool StampAccess = false;
    bool DOSAccess = false;
    bool DeleteAccess = false;
    bool RightsAccess = false;
    std::array<uint8_t, ReservedSize> Reserved{};

    // The record exactly as it is stored, texts as they are in memory (no
    // scrambling happens here).
    TRecordBytes ToRecord() const;
    // Reads one record of RecordSize bytes; no scrambling, no version rules.
    static TUser FromRecord(const uint8_t* record);

    bool operator==(const TUser&) const = default;
};

}  // namespace pellorin
