#pragma once
// The live server threads of one listener (not owned). Every operation takes
// the list's own recursive lock, so the host may read it from any thread while
// the listener's loop thread adds and removes entries.
#include <mutex>
#include <vector>

namespace pellorin {

class TmsServerThread;

class TmsConnList {
public:
    int Count() const;
    // Raises EListError "List index out of bounds (n)" for a bad index.
    TmsServerThread* Items(int index) const;
    int Add(TmsServerThread* thread);
    void Delete(int index);
    int IndexOf(const TmsServerThread* thread) const;
    void Remove(const TmsServerThread* thread);
    // A copy of the entries, taken under the lock.
    std::vector<TmsServerThread*> Snapshot() const;
    // The list's lock, for a caller that must keep entries from going away
    // while it uses them (the listener removes entries under this lock).
    std::recursive_mutex& Lock() const { return FLock; }

private:
    mutable std::recursive_mutex FLock;
    std::vector<TmsServerThread*> FItems;
};

}  // namespace pellorin
