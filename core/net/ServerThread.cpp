#include "core/net/ServerThread.h"

#include <cstring>

#include "core/net/Errors.h"
#include "core/net/Listener.h"

namespace pellorin {

TmsServerThread::~TmsServerThread() { Join(); }

void TmsServerThread::Disconnect() {
    std::lock_guard guard(FSocketLock);
    if (FSocket) FSocket->Cancel();
}

void TmsServerThread::Start() {
    if (FStarted.exchange(true)) return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, StackSize);
    int rc = pthread_create(&FThread, &attributes, &TmsServerThread::ThreadMain, this);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        FStarted = false;
        char text[256];
        throw EmsError(std::string("Cannot start a connection thread: ") + strerror_r(rc, text, sizeof text));
    }
}

void* TmsServerThread::ThreadMain(void* self) {
    auto* thread = static_cast<TmsServerThread*>(self);
    pthread_setname_np(pthread_self(), "pellorin-conn");
    try {
        thread->Execute();
    } catch (...) {
        // The body reports its own errors; nothing may leave the thread.
    }
    if (TmsCustomListenerSocket* listener = thread->FListener) {
        try {
            listener->Loop().Send([listener, thread] { listener->ThreadTerminated(*thread); });
        } catch (...) {
        }
    }
    return nullptr;
}

void TmsServerThread::Join() {
    if (!FStarted || FJoined) return;
    pthread_join(FThread, nullptr);
    FJoined = true;
}

}  // namespace pellorin
