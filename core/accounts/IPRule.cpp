#include "core/accounts/IPRule.h"

#include "core/accounts/IPAddress.h"
#include "core/accounts/ShortText.h"

namespace pellorin {

TIPRuleRecord TIPRuleRecord::Range(std::string_view low, std::string_view high) {
    return TIPRuleRecord{RuleKindRange, std::string(low), std::string(high)};
}

TIPRuleRecord TIPRuleRecord::Mask(std::string_view mask) { return TIPRuleRecord{RuleKindMask, std::string(mask), {}}; }

bool TIPRuleRecord::Matches(std::string_view address) const {
    switch (RuleKind) {
    case RuleKindRange: return RangeContains(address, AddressText, HighAddress);
    case RuleKindMask: return MaskMatches(address, AddressText);
    default: return false;
    }
}

TIPRuleRecord::TRecordBytes TIPRuleRecord::ToRecord() const {
    TRecordBytes record{};
    record[RuleKindOffset] = RuleKind;
    WriteShortText(&record[AddressTextOffset], TextCapacity, AddressText);
    WriteShortText(&record[HighAddressOffset], TextCapacity,
                   RuleKind == RuleKindMask ? std::string_view() : HighAddress);
    return record;
}

TIPRuleRecord TIPRuleRecord::FromRecord(const uint8_t* record) {
    TIPRuleRecord rule;
    rule.RuleKind = record[RuleKindOffset];
    rule.AddressText = ReadShortText(record + AddressTextOffset, TextCapacity);
    if (rule.RuleKind != RuleKindMask) rule.HighAddress = ReadShortText(record + HighAddressOffset, TextCapacity);
    return rule;
}

}  // namespace pellorin
