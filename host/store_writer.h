// The session store's writer thread: the data calls a data source makes on its own
// thread go into a bounded StoreBuffer, and this thread writes them into the store in
// order, a large transaction at a time, so no SQLite call runs on the data source's
// thread. Calls made on the host's thread (definitions, session end, flush) drain the
// buffer first and then go to the store directly, so every row lands in the order the
// calls were made.
//
// A write that fails stops the store (see SessionStore); the writer reports it once and
// lets every call after it go, as the store would refuse them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "session_store.h"
#include "store_buffer.h"

namespace host {

class StoreWriter {
  public:
    struct Callbacks {
        // On the writer's thread, for calls that reached the store (not yet committed).
        std::function<void(std::span<const StoreCall>)> written;
        // On the writer's thread, once: the write that stopped the store.
        std::function<void(const std::string&)> failed;
    };
    struct Options {
        StoreBuffer::Limits limits;
        // Runs on the writer's thread before each batch it writes (tests stall it here).
        std::function<void()> beforeBatch;
    };

    StoreWriter(std::shared_ptr<SessionStore> store, Callbacks callbacks, Options options);
    // Closes.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    SessionStore& store() { return *m_store; }
    StoreBuffer::Append append(const StoreCall& call, const void* data) {
        return m_buffer.append(call, data);
    }
    // A write failed: the store takes nothing more. Cheap enough for every call.
    bool storeFailed() const { return m_failed.load(std::memory_order_acquire); }
    // Returns once every call appended before it is written (not yet committed).
    void drain() { m_buffer.drain(); }
    // Writes what is waiting and ends the thread; later calls are refused.
    void close();
    StoreLosses losses() const { return m_buffer.losses(); }

  private:
    void run();
    void write(const StoreCallBatch& batch);

    const std::shared_ptr<SessionStore> m_store;
    const Callbacks m_callbacks;
    const std::function<void()> m_beforeBatch;
    StoreBuffer m_buffer;
    std::atomic<bool> m_failed{false};
    std::thread m_thread;  // last: starts once everything it uses exists
};

}  // namespace host
