// The PCAN receive loop. It reads while frames come; only when every wired channel came up
// empty in a row does it queue the frames read so far and idle (a real wait, whatever
// clock is installed), 100 µs at first and longer while the bus stays quiet up to 8 ms on
// the exit event (CTIdleBackoff: the driver has no notification to wait on), so an idle bus
// costs next to no processor and a busy channel is never slowed by an idle one.
#include "adapters/pcan/pcan_receiver.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "adapters/pcan/pcan_tables.h"
#include "processing/driver_events.h"

using namespace pcanabi;

CTPcanReceiver::CTPcanReceiver(STReceiverContext_t stContext, PcanBindingPtr pBinding)
    : m_stContext(std::move(stContext)),
      m_pBinding(std::move(pBinding)),
      m_batch(*m_stContext.pQueue) {}

uint64_t CTPcanReceiver::FrameTimeNs(const Timestamp& stTimestamp) {
    // Each overflow of the 32-bit millisecond count stands for 2^32 ms; unsigned 64-bit
    // arithmetic throughout.
    const uint64_t ullMillis = static_cast<uint64_t>(stTimestamp.millis) +
                               static_cast<uint64_t>(stTimestamp.millisOverflow) * 4294967296ull;
    return (ullMillis * 1000u + stTimestamp.micros) * 1000u;
}

uint32_t CTPcanReceiver::Run() {
    int32_t nOwner = OWNER_NOBODY_YET;
    if (!m_nBindingOwner.compare_exchange_strong(nOwner, OWNER_THREAD, std::memory_order_acquire)) {
        return 0;  // the host took the binding back before this thread ran
    }
    const uint32_t nExitCode = ReceiveLoop();
    m_stContext.FlushUnlessLaterRun(m_batch);
    m_nBindingOwner.store(OWNER_THREAD_ENDED, std::memory_order_release);
    return nExitCode;
}

bool CTPcanReceiver::ReturnBindingToHost() {
    int32_t nOwner = OWNER_NOBODY_YET;
    if (m_nBindingOwner.compare_exchange_strong(nOwner, OWNER_HOST, std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
        return true;
    }
    return nOwner == OWNER_THREAD_ENDED || nOwner == OWNER_HOST;
}

uint32_t CTPcanReceiver::ReceiveLoop() {
    CTNoDataWatch watch(m_stContext);
    SelectStartingChannel();
    m_stContext.SetTimeBases();
    const STSharedState_t& stState = *m_stContext.pState;
    const bool bAlternate = m_pBinding->Device() != PCAN_DEVICE_USB &&
                            stState.nCh1Bus.load() != -1 && stState.nCh2Bus.load() != -1;
    const int32_t nChannelCount = bAlternate ? 2 : 1;
    int32_t nEmptyReadsInRow = 0;
    CTIdleBackoff backoff;
    while (m_stContext.IsRunning()) {
        if (m_stContext.ExitRequested()) {
            m_stContext.AcknowledgeExit("Exit event occur, going to close PCAN thread");
            return 0;
        }
        Msg stMsg{};
        Timestamp stTimestamp{};
        if (!m_bHandleHeld.load(std::memory_order_acquire)) {
            break;
        }
        const Status dwStatus = m_pBinding->ReadEx(&stMsg, &stTimestamp);
        ReportReadStatus(dwStatus);
        if (dwStatus == kOk) {
            // A remote request is bus traffic but carries no data to decode; a status
            // record has already been reported by the read as its status.
            if (IsDataFrame(stMsg)) {
                QueueFrame(stMsg, FrameTimeNs(stTimestamp));
            }
            watch.DataSeen();
            backoff.DataSeen();
            nEmptyReadsInRow = 0;
        } else {
            if (watch.Expired()) {
                m_stContext.StopForNoData();
                return 0;
            }
            if (++nEmptyReadsInRow >= nChannelCount) {
                nEmptyReadsInRow = 0;
                m_batch.Flush();
                if (IdleWait(backoff.NextWaitUs())) {
                    m_stContext.AcknowledgeExit("Exit event occur, going to close PCAN thread");
                    return 0;
                }
            }
        }
        if (bAlternate) {
            SwitchChannel();
        }
    }
    return m_stContext.IsRunning() ? 1u : 0u;
}

void CTPcanReceiver::ReportReadStatus(Status dwStatus) {
    Status& dwReported = m_arrReportedStatus[m_pBinding->Device() == PCAN_DEVICE_SECOND_CHANNEL];
    if (dwStatus == kOk || dwStatus == kQRcvEmpty) {
        dwReported = 0;
        return;
    }
    // The read call logs every bus-off itself; the event comes with each.
    if (dwStatus == kBusOff) {
        m_stContext.PostDriverEvent(EVENT_PCAN_BUS_OFF);
        return;
    }
    if (dwStatus == dwReported) {
        return;
    }
    dwReported = dwStatus;
    m_stContext.pLog->WriteLogF("%s (reading channel %d)", PcanStatusText(dwStatus),
                                m_pBinding->Device() == PCAN_DEVICE_SECOND_CHANNEL ? 2 : 1);
    const bool bNoDevice = dwStatus == kIllHw || dwStatus == kIllHandle;
    m_stContext.PostDriverEvent(bNoDevice ? EVENT_PCAN_NOT_WORKING : EVENT_PCAN_READ_FAILED);
}

void CTPcanReceiver::SelectStartingChannel() {
    if (m_pBinding->Device() == PCAN_DEVICE_USB) {
        return;
    }
    m_pBinding->SetDevice(m_stContext.pState->nCh1Bus.load() != -1 ? PCAN_DEVICE_FIRST_CHANNEL
                                                                   : PCAN_DEVICE_SECOND_CHANNEL);
}

void CTPcanReceiver::SwitchChannel() {
    m_pBinding->SetDevice(m_pBinding->Device() == PCAN_DEVICE_FIRST_CHANNEL
                              ? PCAN_DEVICE_SECOND_CHANNEL
                              : PCAN_DEVICE_FIRST_CHANNEL);
}

bool CTPcanReceiver::IdleWait(uint32_t dwWaitUs) {
    // The exit event counts whole milliseconds; shorter pauses sleep, and the loop tests
    // the exit event again right after.
    if (m_stContext.pExitEvent && dwWaitUs >= 1000) {
        return m_stContext.pExitEvent->wait(dwWaitUs / 1000);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(dwWaitUs));
    return false;
}

void CTPcanReceiver::QueueFrame(const Msg& stMsg, uint64_t ullTimeNs) {
    const int32_t nDevice = m_pBinding->Device();
    const int32_t nCh1Bus = m_stContext.pState->nCh1Bus.load(std::memory_order_relaxed);
    const int32_t nCh2Bus = m_stContext.pState->nCh2Bus.load(std::memory_order_relaxed);
    STCanMsg_t stCanMsg{};
    if ((nDevice == PCAN_DEVICE_FIRST_CHANNEL || nDevice == PCAN_DEVICE_USB) && nCh1Bus != -1) {
        stCanMsg.channel = static_cast<uint8_t>(nCh1Bus);
    } else if ((nDevice == PCAN_DEVICE_SECOND_CHANNEL || nDevice == PCAN_DEVICE_USB) &&
               nCh2Bus != -1) {
        stCanMsg.channel = static_cast<uint8_t>(nCh2Bus);
    }
    stCanMsg.id = stMsg.id;
    stCanMsg.msgType = stMsg.msgType;
    stCanMsg.srcLength = stMsg.len;
    std::memcpy(stCanMsg.data, stMsg.data, sizeof stCanMsg.data);
    stCanMsg.length = sizeof stCanMsg.data;
    stCanMsg.timeStamp = ullTimeNs;
    m_batch.Add(stCanMsg);
}
