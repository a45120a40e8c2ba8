#include "core/accounts/RulesList.h"

#include "core/accounts/RecordFile.h"

namespace pellorin {

namespace {
constexpr unsigned RulesFileMode = 0644;  // no secrets; readable by the service and the applet
}

TRulesList::TRulesList() = default;
TRulesList::~TRulesList() = default;

TRulesList::TRulesList(const TRulesList& source) { Assign(source); }

TRulesList& TRulesList::operator=(const TRulesList& source) {
    Assign(source);
    return *this;
}

std::vector<TIPRuleRecord> TRulesList::Snapshot() const {
    std::lock_guard lock(FItems.Lock());
    std::vector<TIPRuleRecord> rules;
    FItems.ForEach([&](const TIPRuleRecord& rule) { rules.push_back(rule); });
    return rules;
}

// The source is copied under its own lock first, so two lists assigned to
// each other from two threads never wait for each other.
void TRulesList::Assign(const TRulesList& source) {
    if (&source == this) return;
    std::vector<TIPRuleRecord> rules = source.Snapshot();
    std::lock_guard lock(FItems.Lock());
    FItems.Clear();
    for (TIPRuleRecord& rule : rules) FItems.Append(std::move(rule));
}

int TRulesList::Count() const { return FItems.Count(); }
TIPRuleRecord& TRulesList::Items(int index) { return FItems.Items(index); }
const TIPRuleRecord& TRulesList::Items(int index) const { return FItems.Items(index); }
void TRulesList::Add(TIPRuleRecord rule) { FItems.Append(std::move(rule)); }
void TRulesList::Delete(int index) { FItems.Delete(index); }
void TRulesList::Clear() { FItems.Clear(); }

bool TRulesList::Matches(std::string_view address) const {
    std::lock_guard lock(FItems.Lock());
    bool matched = false;
    FItems.ForEach([&](const TIPRuleRecord& rule) { matched = matched || rule.Matches(address); });
    return matched;
}

void TRulesList::LoadFromFile(const std::string& path) {
    std::lock_guard lock(FItems.Lock());
    FItems.Clear();
    std::optional<std::string> contents = ReadFileIfExists(path);
    if (!contents) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(contents->data());
    size_t whole = contents->size() / TIPRuleRecord::RecordSize * TIPRuleRecord::RecordSize;
    for (size_t offset = 0; offset < whole; offset += TIPRuleRecord::RecordSize)
        FItems.Append(TIPRuleRecord::FromRecord(bytes + offset));
}

void TRulesList::SaveToFile(const std::string& path) const {
    std::lock_guard lock(FItems.Lock());
    std::string contents;
    FItems.ForEach([&](const TIPRuleRecord& rule) {
        TIPRuleRecord::TRecordBytes record = rule.ToRecord();
        contents.append(record.begin(), record.end());
    });
    ReplaceFile(path, contents, RulesFileMode);
}

}  // namespace pellorin
