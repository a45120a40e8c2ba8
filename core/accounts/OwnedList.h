#pragma once
// TOwnedList: the storage both record lists share: items owned by the list in
// a stable place (a reference stays valid until its item is removed), guarded
// by a re-entrant lock that the owning list also takes around its own
// operations.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/ListError.h"

namespace pellorin {

template <class T>
class TOwnedList {
public:
    std::recursive_mutex& Lock() const { return FLock; }

    int Count() const {
        std::lock_guard lock(FLock);
        return static_cast<int>(FItems.size());
    }

    T& Items(int index) {
        std::lock_guard lock(FLock);
        return *FItems[CheckedIndex(index)];
    }

    const T& Items(int index) const {
        std::lock_guard lock(FLock);
        return *FItems[CheckedIndex(index)];
    }

    void Append(T item) {
        std::lock_guard lock(FLock);
        FItems.push_back(std::make_unique<T>(std::move(item)));
    }

    void Delete(int index) {
        std::lock_guard lock(FLock);
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(CheckedIndex(index)));
    }

    void Clear() {
        std::lock_guard lock(FLock);
        FItems.clear();
    }

    // Walks the items in order; callers hold Lock() for the walk.
    template <class F>
    void ForEach(F&& visit) const {
        for (const auto& item : FItems) visit(*item);
    }

private:
    size_t CheckedIndex(int index) const {
        if (index < 0 || index >= static_cast<int>(FItems.size())) throw EListError::IndexOutOfBounds(index);
        return static_cast<size_t>(index);
    }

    mutable std::recursive_mutex FLock;
    std::vector<std::unique_ptr<T>> FItems;
};

}  // namespace pellorin
