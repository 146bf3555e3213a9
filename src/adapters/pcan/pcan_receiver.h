// The PCAN receive thread: polls the extended read of the addressed channel, alternating
// between the two channels of a two-channel card, queues every data frame read with its
// time in nanoseconds (remote requests and status records are no data), and ends
// acquisition after the no-data time-out.
#pragma once

#include <atomic>
#include <memory>

#include "adapters/frame_batch.h"
#include "adapters/pcan/pcan_binding.h"
#include "adapters/receive_common.h"

class CTPcanReceiver final : public IReceiveWorker {
  public:
    CTPcanReceiver(STReceiverContext_t stContext, PcanBindingPtr pBinding);

    uint32_t Run() override;

    void SetHandleHeld(bool bHeld) override {
        m_bHandleHeld.store(bHeld, std::memory_order_release);
    }
    // Hands the binding back to the host thread: true when the thread never ran (it will
    // then not touch the binding) or has ended; false while it runs.
    bool ReturnBindingToHost();

    // The frame time of an extended read's time stamp record, in nanoseconds.
    static uint64_t FrameTimeNs(const pcanabi::Timestamp& stTimestamp);

  private:
    uint32_t ReceiveLoop();
    void SelectStartingChannel();
    void SwitchChannel();
    void QueueFrame(const pcanabi::Msg& stMsg, uint64_t ullTimeNs);
    // Idles up to `dwWaitUs`; true when the exit event was signalled meanwhile.
    bool IdleWait(uint32_t dwWaitUs);
    // A read status other than success or an empty queue: logged once per channel until
    // the channel reads again, and posted as a session event.
    void ReportReadStatus(pcanabi::Status dwStatus);

    const STReceiverContext_t m_stContext;
    const PcanBindingPtr m_pBinding;
    // Pairs with SetHandleHeld's release store.
    std::atomic<bool> m_bHandleHeld{false};
    // Per channel (first, second): the failed read status last reported, 0 for none.
    pcanabi::Status m_arrReportedStatus[2] = {};
    // Who drives the binding. The thread claims it when it starts and stores "ended" with
    // release when it returns; ReturnBindingToHost pairs with that store by acquire.
    enum EBindingOwner : int32_t { OWNER_NOBODY_YET, OWNER_THREAD, OWNER_THREAD_ENDED, OWNER_HOST };
    std::atomic<int32_t> m_nBindingOwner{OWNER_NOBODY_YET};
    // Frames read and not yet queued: queued when every wired channel came up empty.
    CTFrameBatch m_batch;
};

using PcanReceiverPtr = std::shared_ptr<CTPcanReceiver>;
