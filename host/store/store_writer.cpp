// The store's writer thread (see store_writer.h).
#include "store/store_writer.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace host {
namespace {

// Without a burst to wake it, the writer looks for calls this often; the store commits
// its batch once it is SessionStore::kCommitInterval old.
constexpr std::chrono::milliseconds kWritePeriod{100};
// Calls written per hold of the store's lock, so the host's thread waits little for it.
constexpr size_t kCallsPerLock = 2048;

}  // namespace

StoreWriter::StoreWriter(std::shared_ptr<SessionStore> store, StoreBuffer& buffer,
                         Callbacks callbacks, const Options& options)
    : m_store(std::move(store)),
      m_callbacks(std::move(callbacks)),
      m_beforeBatch(options.beforeBatch),
      m_buffer(buffer),
      m_thread([this] { run(); }) {}

StoreWriter::~StoreWriter() {
    close();
}

// Only the first close closes the buffer: by a later one it may serve the next session.
void StoreWriter::close() {
    if (m_thread.joinable()) {
        m_buffer.close();
        m_thread.join();
    }
}

void StoreWriter::run() {
    StoreCallBatch batch;
    while (m_buffer.take(batch, kWritePeriod)) {
        write(batch);
        m_buffer.written(batch.calls.size());
    }
}

void StoreWriter::stop() {
    m_failed = true;
    m_buffer.stop();
}

void StoreWriter::write(const StoreCallBatch& batch) {
    if (m_beforeBatch && !batch.calls.empty()) {
        m_beforeBatch();
    }
    const size_t count = batch.calls.size();
    size_t begin = 0;
    do {
        const size_t end = std::min(count, begin + kCallsPerLock);
        if (m_failed) {
            return;
        }
        // A store the host's thread saw fail refuses quietly: that failure was reported.
        if (m_store->failed()) {
            stop();
            return;
        }
        try {
            m_store->writeCalls(batch, begin, end);
        } catch (const StoreStoppedError&) {
            // The host's thread stopped the store just now and reports why.
            stop();
            return;
        } catch (const std::exception& error) {
            stop();
            m_callbacks.failed(error.what());
            return;
        }
        if (end > begin) {
            m_callbacks.written(std::span(batch.calls).subspan(begin, end - begin));
        }
        begin = end;
    } while (begin < count);
}

}  // namespace host
