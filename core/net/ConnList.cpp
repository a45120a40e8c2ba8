#include "core/net/ConnList.h"

#include <algorithm>

#include "core/base/ListError.h"

namespace pellorin {

int TmsConnList::Count() const {
    std::lock_guard guard(FLock);
    return static_cast<int>(FItems.size());
}

TmsServerThread* TmsConnList::Items(int index) const {
    std::lock_guard guard(FLock);
    if (index < 0 || index >= static_cast<int>(FItems.size())) throw EListError::IndexOutOfBounds(index);
    return FItems[static_cast<size_t>(index)];
}

int TmsConnList::Add(TmsServerThread* thread) {
    std::lock_guard guard(FLock);
    FItems.push_back(thread);
    return static_cast<int>(FItems.size()) - 1;
}

void TmsConnList::Delete(int index) {
    std::lock_guard guard(FLock);
    if (index < 0 || index >= static_cast<int>(FItems.size())) throw EListError::IndexOutOfBounds(index);
    FItems.erase(FItems.begin() + index);
}

int TmsConnList::IndexOf(const TmsServerThread* thread) const {
    std::lock_guard guard(FLock);
    auto it = std::find(FItems.begin(), FItems.end(), thread);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TmsConnList::Remove(const TmsServerThread* thread) {
    int index = IndexOf(thread);
    if (index >= 0) Delete(index);
}

std::vector<TmsServerThread*> TmsConnList::Snapshot() const {
    std::lock_guard guard(FLock);
    return FItems;
}

}  // namespace pellorin
