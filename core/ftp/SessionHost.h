#pragma once
// TSessionHost: what an FTP session needs from the program that runs it (the
// desktop main window, the service module, the tests' host).
//
// Threads: Registry() and Users() are thread-safe objects that sessions use
// directly from their own threads. Loop() is the host's message loop, and
// ActiveSessionCount, AddLogLine, SetSessionLastCommand and SetSessionUser run
// on that loop's thread only: a session calls them through Loop().Send and
// waits until they have run, so the host needs no locking for its own lists.
// BeginSessionLogon runs on the session's own thread.
//
// The host outlives every session it started.
#include <memory>
#include <string>

namespace pellorin {

class TFTPProcessor;
class THostLoop;
class TServerRegistry;
class TUserList;

// An impersonation started for one session thread; destroying the object ends
// it (on the same thread).
class TSessionLogon {
public:
    virtual ~TSessionLogon() = default;
};

class TSessionHost {
public:
    virtual ~TSessionHost() = default;

    virtual TServerRegistry& Registry() = 0;
    virtual TUserList& Users() = 0;
    virtual THostLoop& Loop() = 0;

    // Loop thread. Number of live connections including the asking one; a
    // host that does not count them answers 0.
    virtual int ActiveSessionCount() = 0;
    // Loop thread. One log line; the host adds its own time stamp.
    virtual void AddLogLine(const std::string& text) = 0;
    // Loop thread. Shows the first word of the session's last command.
    virtual void SetSessionLastCommand(TFTPProcessor& session, const std::string& word) = 0;
    // Loop thread. Shows the user logged in on the session.
    virtual void SetSessionUser(TFTPProcessor& session, const std::string& name) = 0;

    // Session thread, before the greeting. The service program logs the thread
    // on to its configured system account here ("Enable Windows Login") and
    // returns the impersonation, which the session ends when its command loop
    // ends; nullptr when there is nothing to undo. A failure raises, and the
    // session answers "501 Error processing Windows login.  Disconnecting..."
    // and ends.
    virtual std::unique_ptr<TSessionLogon> BeginSessionLogon(TFTPProcessor& session);
};

inline std::unique_ptr<TSessionLogon> TSessionHost::BeginSessionLogon(TFTPProcessor&) { return nullptr; }

}  // namespace pellorin
