// The Vector receive thread: reads driver events from the open port, queues received
// standard data frames with their channel slot and their time stamp extended to 64 bits,
// reports chip states, counts the error frames and transmit requests it keeps out, keeps
// extended-identifier frames out by the port's acceptance filter, and ends acquisition
// after the no-data time-out.
#pragma once

#include <memory>

#include "adapters/frame_batch.h"
#include "adapters/receive_common.h"
#include "adapters/vector/vector_binding.h"
#include "adapters/vector/vector_stamp_extender.h"
#include "plugin/worker.h"

class CTVectorReceiver final : public IWorker {
  public:
    CTVectorReceiver(STReceiverContext_t stContext, VectorPortStatePtr pPort,
                     std::shared_ptr<const CTVectorDriver> pDriver,
                     std::shared_ptr<platform::NotificationEvent> pNotification);

    uint32_t Run() override;

  private:
    bool PrepareForReception();
    uint32_t ReceiveLoop();
    // Reads one event; false when the driver had none to give.
    bool ReceiveOne(CTNoDataWatch& watch);
    // `ullStamp`: the event's time stamp extended to 64 bits (10 us counts).
    void HandleMessage(const vectorabi::Event& stEvent, uint64_t ullStamp);
    void HandleChipState(const vectorabi::Event& stEvent);
    void AcceptExtendedIdentifiers();
    void QueueFrame(const vectorabi::Event& stEvent, uint64_t ullStamp);
    // One log line per kind of message kept out that the bus sent (once, at the end).
    void ReportMessagesKeptOut() const;
    // A read status other than success or an empty queue: logged once until the port
    // reads again, and posted as a session event.
    void ReportReadStatus(vectorabi::Status nStatus);

    const STReceiverContext_t m_stContext;
    const VectorPortStatePtr m_pPort;
    const std::shared_ptr<const CTVectorDriver> m_pDriver;
    const std::shared_ptr<platform::NotificationEvent> m_pNotification;
    // The port this thread was started on: when the stop sequence closes it (or a later
    // acquisition opens another), the thread leaves.
    int32_t m_nPortHandle = -1;
    // The failed read status last reported, success for none.
    vectorabi::Status m_nReportedStatus = vectorabi::kSuccess;
    // Frames read and not yet queued: queued when the driver runs dry.
    CTFrameBatch m_batch;
    CTVectorStampExtender m_stamps;
    // Messages that are no data frame and that the thread kept out.
    uint32_t m_dwErrorFrames = 0;
    uint32_t m_dwTransmitRequests = 0;
};
