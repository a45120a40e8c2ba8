#pragma once
// TmsSyncObject / TmsMutex: a machine-wide named mutex.
//
// All processes that open a mutex of one name share it: it is an flock() on
// the lock file "<name>.lock" in the named-object folder (NamedObjectDir()).
// Inside a process, ownership belongs to a thread and is re-entrant, as with
// the system mutexes this replaces: the owning thread may call WaitFor again
// and must call Release as often. Every TmsMutex of one name in a process
// shares one state, so nesting also works across objects.
//
// The lock file is opened close-on-exec. A process started by fork() must
// exec before it uses a mutex its parent had open (or waits on it first in the
// child, which then opens its own lock file).
#include <cstdint>
#include <memory>
#include <string>

namespace pellorin {

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TmsSyncObject {
public:
    virtual ~TmsSyncObject() = default;
    virtual TWaitResult WaitFor() = 0;
    virtual void Release() = 0;

    int Handle() const { return FHandle; }
    // Milliseconds; -1 waits without limit.
    int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(int32_t timeOut) { FTimeOut = timeOut; }

protected:
    int FHandle = -1;
    int32_t FTimeOut = -1;
};

struct TNamedMutexState;

class TmsMutex : public TmsSyncObject {
public:
    // Creates or opens the named mutex, not owned. Raises EOSError when its
    // lock file cannot be opened.
    explicit TmsMutex(const std::string& name, int32_t timeOut = -1);
    ~TmsMutex() override;

    const std::string& Name() const { return FName; }
    // Signaled once the calling thread owns the mutex; Timeout when the
    // time-out passed first; Error when the lock itself failed.
    TWaitResult WaitFor() override;
    // Raises EOSError when the calling thread does not own the mutex or the
    // lock cannot be dropped.
    void Release() override;

private:
    std::string FName;
    std::shared_ptr<TNamedMutexState> FState;
};

}  // namespace pellorin
