// The Vector receive loop. It polls the driver while events come and, when the queue is
// empty, queues the frames read so far and sleeps on the driver's notification event until
// the driver signals the next event or the no-data time-out falls due: an idle bus costs no
// processor at all. The stop sequence signals the notification event too, so the exit
// event and a cleared run flag are still seen at once.
#include "adapters/vector/vector_receiver.h"

#include <cstring>

#include "processing/driver_events.h"

using namespace vectorabi;

namespace {

constexpr uint32_t kFirstNotificationWaitMs = 100;
constexpr uint64_t kNsPerTimeStampUnit = 10000;

}  // namespace

CTVectorReceiver::CTVectorReceiver(STReceiverContext_t stContext, VectorPortStatePtr pPort,
                                   std::shared_ptr<const CTVectorDriver> pDriver,
                                   std::shared_ptr<platform::NotificationEvent> pNotification)
    : m_stContext(std::move(stContext)),
      m_pPort(std::move(pPort)),
      m_pDriver(std::move(pDriver)),
      m_pNotification(std::move(pNotification)),
      m_batch(*m_stContext.pQueue) {}

bool CTVectorReceiver::PrepareForReception() {
    m_nPortHandle = m_pPort->nPortHandle.load();
    if (m_nPortHandle == -1 || !m_pDriver) {
        m_stContext.pLog->WriteLog("ERROR: Invalid port handle");
        return false;
    }
    if (!m_pNotification) {
        m_stContext.pLog->WriteLog("ERROR: Invalid event handle");
        return false;
    }
    m_pNotification->wait(kFirstNotificationWaitMs);
    if (!m_pPort->Track(m_pDriver->FlushReceiveQueue(m_nPortHandle))) {
        m_stContext.EndForFailure();
    }
    m_stContext.SetTimeBases();
    return true;
}

uint32_t CTVectorReceiver::Run() {
    const uint32_t dwExitCode = ReceiveLoop();
    m_stContext.FlushUnlessLaterRun(m_batch);
    ReportMessagesKeptOut();
    return dwExitCode;
}

void CTVectorReceiver::ReportMessagesKeptOut() const {
    if (m_dwErrorFrames != 0) {
        m_stContext.pLog->WriteLogF(
            "Warning: %u CAN error frames received on the vector card were not recorded",
            m_dwErrorFrames);
    }
    if (m_dwTransmitRequests != 0) {
        m_stContext.pLog->WriteLogF(
            "Warning: %u transmit requests received on the vector card were not recorded",
            m_dwTransmitRequests);
    }
}

uint32_t CTVectorReceiver::ReceiveLoop() {
    CTNoDataWatch watch(m_stContext);
    if (!PrepareForReception()) {
        return 0;
    }
    while (m_stContext.IsRunning()) {
        if (m_stContext.ExitRequested()) {
            m_stContext.AcknowledgeExit("Exit event occur, going to close the thread");
            return 0;
        }
        if (m_pPort->nPortHandle.load() != m_nPortHandle) {
            break;
        }
        if (ReceiveOne(watch)) {
            continue;
        }
        m_batch.Flush();
        if (watch.Expired()) {
            m_stContext.StopForNoData();
        } else {
            m_pNotification->wait(watch.QuietWaitMs());
            watch.Resumed();
        }
    }
    return m_stContext.IsRunning() ? 1u : 0u;
}

bool CTVectorReceiver::ReceiveOne(CTNoDataWatch& watch) {
    Event* pEvent = nullptr;
    const Status nStatus = m_pDriver->Receive1(m_nPortHandle, &pEvent);
    ReportReadStatus(nStatus);
    if (!m_pPort->Track(nStatus) || pEvent == nullptr) {
        return false;
    }
    // Any event, whatever its tag, counts as data for the time-out.
    watch.DataSeen();
    Event stEvent;
    std::memcpy(&stEvent, pEvent, sizeof stEvent);
    // Every other event carries a stamp of the same clock, so each one takes part in
    // noticing its wraps.
    if (stEvent.tag == kTagClockOverflow) {
        m_stamps.ClockOverflow();
        return true;
    }
    const uint64_t ullStamp = m_stamps.Extend(stEvent.timeStamp);
    if (stEvent.tag == kTagReceiveMessage) {
        HandleMessage(stEvent, ullStamp);
    } else if (stEvent.tag == kTagChipState) {
        HandleChipState(stEvent);
    }
    return true;
}

// Only data frames are queued. An error frame is no frame at all (its identifier and data
// mean nothing), a transmit request or confirmation is the port's own frame, and a remote
// frame carries no data.
void CTVectorReceiver::HandleMessage(const Event& stEvent, uint64_t ullStamp) {
    const uint8_t byFlags = stEvent.tagData.msg.flags;
    if ((byFlags & kFlagErrorFrame) != 0) {
        ++m_dwErrorFrames;
        return;
    }
    if ((byFlags & kFlagTransmitRequest) != 0) {
        ++m_dwTransmitRequests;
        return;
    }
    if ((byFlags & (kFlagRemoteFrame | kFlagTransmitConfirmation)) != 0) {
        return;
    }
    if ((stEvent.tagData.msg.id & kExtendedIdFlag) != 0) {
        AcceptExtendedIdentifiers();
        return;
    }
    QueueFrame(stEvent, ullStamp);
}

// An extended frame is not queued; the port's filter is changed instead, channels off and
// on again around it.
void CTVectorReceiver::AcceptExtendedIdentifiers() {
    STSharedState_t& stState = *m_stContext.pState;
    CTDiagnosticLog& log = *m_stContext.pLog;
    const uint32_t dwAccessMask = m_pPort->dwAccessMask.load();
    if (!m_pPort->Track(m_pDriver->DeactivateChannel(m_nPortHandle, dwAccessMask))) {
        if (m_stContext.IsRunning()) {
            stState.nAcqState.store(ACQ_STOP_DUE);
        }
        log.WriteLog("Error : Failed to deactivatng channel for vector card");
    }
    const Acceptance stExtended{kExtendedIdFlag, kExtendedIdFlag};
    Status nResult = m_pDriver->SetChannelAcceptance(m_nPortHandle, dwAccessMask, stExtended);
    if (!m_pPort->Track(nResult)) {
        log.WriteLog(
            ("ERROR: Channel acceptance for E-CAN ID, " + m_pDriver->ErrorText(nResult)).c_str());
        m_stContext.EndForFailure();
    }
    nResult = m_pDriver->ActivateChannel(m_nPortHandle, dwAccessMask);
    if (!m_pPort->Track(nResult)) {
        log.WriteLog(
            ("ERROR: Activating channel for E_CAN ID, " + m_pDriver->ErrorText(nResult)).c_str());
        m_stContext.EndForFailure();
    }
}

void CTVectorReceiver::QueueFrame(const Event& stEvent, uint64_t ullStamp) {
    STSharedState_t& stState = *m_stContext.pState;
    if ((stEvent.tagData.msg.flags & kFlagOverrun) != 0 &&
        (stState.nCh1Decoded.load(std::memory_order_relaxed) != 0 ||
         stState.nCh2Decoded.load(std::memory_order_relaxed) != 0)) {
        m_stContext.pLog->WriteLog("Overrun on vector card");
    }
    const int32_t nCh1Bus = stState.nCh1Bus.load(std::memory_order_relaxed);
    const int32_t nCh2Bus = stState.nCh2Bus.load(std::memory_order_relaxed);
    uint8_t bySlot = stEvent.channelIndex;
    if (stEvent.channelIndex == 0 && nCh1Bus != -1) {
        bySlot = static_cast<uint8_t>(nCh1Bus);
        stState.nCh1Decoded.store(0, std::memory_order_relaxed);
    } else if (stEvent.channelIndex == 1 && nCh2Bus != -1) {
        bySlot = static_cast<uint8_t>(nCh2Bus);
        stState.nCh2Decoded.store(0, std::memory_order_relaxed);
    } else if (stEvent.channelIndex > 1) {
        m_stContext.pLog->WriteLog(
            "WARNING: Data receving and user channel selection does not match");
    } else {
        return;  // its adapter channel is wired to no bus
    }
    STCanMsg_t stCanMsg{};
    stCanMsg.id = stEvent.tagData.msg.id;
    std::memcpy(stCanMsg.data, stEvent.tagData.msg.data, sizeof stCanMsg.data);
    stCanMsg.flags = stEvent.tagData.msg.flags;
    stCanMsg.length = stEvent.tagData.msg.dlc;
    stCanMsg.channel = bySlot;
    stCanMsg.timeStamp = ullStamp * kNsPerTimeStampUnit;
    m_batch.Add(stCanMsg);
}

void CTVectorReceiver::ReportReadStatus(Status nStatus) {
    if (nStatus == kSuccess || nStatus == kQueueIsEmpty) {
        m_nReportedStatus = kSuccess;
        return;
    }
    if (nStatus == m_nReportedStatus) {
        return;
    }
    m_nReportedStatus = nStatus;
    m_stContext.pLog->WriteLog(
        ("ERROR: Unable to read data, " + m_pDriver->ErrorText(nStatus)).c_str());
    m_stContext.PostDriverEvent(EVENT_VECTOR_READ_FAILED);
}

// A chip state counts as data (the watch was just refreshed), so it never ends the
// acquisition for want of data: a bus that only reports chip states stays recorded.
void CTVectorReceiver::HandleChipState(const Event& stEvent) {
    const uint8_t byBusStatus = stEvent.tagData.chipState.busStatus;
    const char* pszLine = nullptr;
    if ((byBusStatus & kBusOff) != 0) {
        pszLine = "ERROR: The bus is offline";
        m_stContext.PostDriverEvent(EVENT_VECTOR_BUS_OFF);
    } else if ((byBusStatus & kErrorPassive) != 0) {
        pszLine = "EROR: No data received CHIPSTAT_ERROR_PASSIVE";
    } else if ((byBusStatus & kErrorWarning) != 0) {
        pszLine = "WARNING: No data received CHIPSTAT_ERROR_WARNING";
    } else if ((byBusStatus & kErrorActive) != 0) {
        pszLine = "WARNING: No data received CHIPSTAT_ERROR_ACTIVE";
    }
    if (pszLine != nullptr) {
        m_stContext.pLog->WriteLog(pszLine);
    }
}
