#include "core/accounts/User.h"

#include <algorithm>
#include <utility>

#include "core/accounts/ShortText.h"

namespace pellorin {

namespace {

using TTextField = std::pair<size_t, std::string TUser::*>;
using TFlagField = std::pair<size_t, bool TUser::*>;

constexpr TTextField TextFields[] = {
    {TUser::UserNameOffset, &TUser::UserName},
    {TUser::PasswordOffset, &TUser::Password},
    {TUser::HomeDirectoryOffset, &TUser::HomeDirectory},
    {TUser::IPHomeOffset, &TUser::IPHome},
};

constexpr TFlagField FlagFields[] = {
    {TUser::ReadAccessOffset, &TUser::ReadAccess},         {TUser::WriteAccessOffset, &TUser::WriteAccess},
    {TUser::ListAccessOffset, &TUser::ListAccess},         {TUser::ApplyIPRulesOffset, &TUser::ApplyIPRules},
    {TUser::ZipAccessOffset, &TUser::ZipAccess},           {TUser::CopyAccessOffset, &TUser::CopyAccess},
    {TUser::PasswordAccessOffset, &TUser::PasswordAccess}, {TUser::StampAccessOffset, &TUser::StampAccess},
    {TUser::DOSAccessOffset, &TUser::DOSAccess},           {TUser::DeleteAccessOffset, &TUser::DeleteAccess},
    {TUser::RightsAccessOffset, &TUser::RightsAccess},
};

static_assert(TUser::ReservedOffset + TUser::ReservedSize == TUser::RecordSize);

}  // namespace

TUser::TRecordBytes TUser::ToRecord() const {
    TRecordBytes record{};
    record[RecordVersionOffset] = RecordVersion;
    for (const auto& [offset, field] : TextFields) WriteShortText(&record[offset], TextCapacity, this->*field);
    for (const auto& [offset, flag] : FlagFields) record[offset] = this->*flag ? 1 : 0;
    std::copy(Reserved.begin(), Reserved.end(), record.begin() + ReservedOffset);
    return record;
}

TUser TUser::FromRecord(const uint8_t* record) {
    TUser user;
    user.RecordVersion = record[RecordVersionOffset];
    for (const auto& [offset, field] : TextFields) user.*field = ReadShortText(record + offset, TextCapacity);
    for (const auto& [offset, flag] : FlagFields) user.*flag = record[offset] != 0;
    std::copy(record + ReservedOffset, record + RecordSize, user.Reserved.begin());
    return user;
}

}  // namespace pellorin
