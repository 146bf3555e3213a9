// The session store's writer thread: the data calls a data source makes on its own
// thread go into a bounded StoreBuffer (the host's, serving this session while the writer
// lives), and this thread writes them into the store in
// order, a large transaction at a time, so no SQLite call runs on the data source's
// thread. Calls made on the host's thread (definitions, session end, flush) drain the
// buffer first and then go to the store directly, so every row lands in the order the
// calls were made.
//
// A write that fails stops the store (see SessionStore); the writer reports it once,
// stops the buffer and lets every call still in it go, as the store would refuse them.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "store/session_store.h"
#include "store/store_buffer.h"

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
        // For the buffer the writer's owner sets aside.
        StoreBuffer::Limits limits;
        // Runs on the writer's thread before each batch it writes (tests stall it here).
        std::function<void()> beforeBatch;
    };

    // `buffer` is open for the store's session and outlives the writer.
    StoreWriter(std::shared_ptr<SessionStore> store, StoreBuffer& buffer, Callbacks callbacks,
                const Options& options);
    // Closes.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    SessionStore& store() { return *m_store; }
    // Returns once every call appended before it is written (not yet committed).
    void drain() { m_buffer.drain(); }
    // Writes what is waiting and ends the thread; later calls are refused.
    void close();

  private:
    void run();
    void write(const StoreCallBatch& batch);
    // The store takes nothing more: neither does the buffer.
    void stop();

    const std::shared_ptr<SessionStore> m_store;
    const Callbacks m_callbacks;
    const std::function<void()> m_beforeBatch;
    StoreBuffer& m_buffer;
    bool m_failed = false;  // on the writer's thread
    std::thread m_thread;   // last: starts once everything it uses exists
};

}  // namespace host
