#pragma once
// TRulesList: the IP rules in memory and in the file "iprules.rec".
//
// Thread safety: every operation holds the list's re-entrant lock for its
// duration. Items hands out a rule after the lock is left; a list is normally
// used by one thread only (a session, or the rules dialog).
//
// Raises: EListError for a bad index; EInOutError when the file cannot be
// read or written.
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/IPRule.h"
#include "core/accounts/OwnedList.h"

namespace pellorin {

class TRulesList {
public:
    TRulesList();
    ~TRulesList();
    // Copying is the assignment of the rules dialog: Clear, then a copy of
    // each rule of the source in order.
    TRulesList(const TRulesList& source);
    TRulesList& operator=(const TRulesList& source);
    void Assign(const TRulesList& source);

    int Count() const;
    TIPRuleRecord& Items(int index);
    const TIPRuleRecord& Items(int index) const;
    // Appends; the list owns the rule from then on.
    void Add(TIPRuleRecord rule);
    void Delete(int index);
    void Clear();

    // True when at least one rule matches the dotted address text.
    bool Matches(std::string_view address) const;

    // Replaces the list by the whole records of the file, in order; bytes of
    // a trailing partial record are ignored; a missing file is an empty list.
    void LoadFromFile(const std::string& path);
    // Writes every rule in list order into a temporary file beside path, which
    // then replaces path; a failure leaves the old file as it was.
    void SaveToFile(const std::string& path) const;

private:
    std::vector<TIPRuleRecord> Snapshot() const;

    TOwnedList<TIPRuleRecord> FItems;
};

}  // namespace pellorin
