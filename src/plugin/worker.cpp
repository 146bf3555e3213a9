// Starting an acquisition thread whose body keeps itself alive until it returns.
#include "plugin/worker.h"

namespace {

uint32_t RunWorker(void* pArg) {
    // The thread owns this reference: the worker (and all it holds) outlives every handle
    // the data source keeps, even an abandoned one.
    const std::unique_ptr<std::shared_ptr<IWorker>> pHolder(
        static_cast<std::shared_ptr<IWorker>*>(pArg));
    return (*pHolder)->Run();
}

}  // namespace

std::unique_ptr<platform::Thread> StartWorkerThread(std::shared_ptr<IWorker> worker,
                                                    bool startSuspended) {
    auto* pHolder = new std::shared_ptr<IWorker>(std::move(worker));
    auto pThread = platform::Thread::create(&RunWorker, pHolder, startSuspended);
    if (!pThread) {
        delete pHolder;
    }
    return pThread;
}
