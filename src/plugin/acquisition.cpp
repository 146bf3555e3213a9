// The acquisition state machine: Arm, Step through its stages, the thread start and the
// stop sequence that ends the threads, closes the adapter and unloads the libraries.
#include "adapters/adapter_manager.h"
#include "adapters/receive_common.h"
#include "config/in_place_dialog.h"
#include "params/parameter_loader.h"
#include "plugin/can_data_source.h"
#include "processing/processing_state.h"
#include "processing/receive_queue.h"

namespace {
constexpr uint32_t kThreadEndWaitMs = 1000;
}  // namespace

bool CTCANDataSource::Arm() {
    std::lock_guard lock(m_mtxOperation);
    if (m_pShared->bArmed.load() != 0) {
        return true;
    }
    m_pShared->bArmingCheck.store(1);
    if (!ValidateAndLoadAdapter()) {
        return false;
    }
    m_pAdapters->RunStartupChecksAndMessages();
    // Not armed here, so any failure of the checks has set "stop due". Idle is not a
    // failure: a Vector load leaves the state as it was.
    if (m_pShared->nAcqState.load() == ACQ_STOP_DUE || !m_pAdapters->ConnectionCheck()) {
        m_pAdapters->UnloadAdapterLibraries();
        return false;
    }
    m_pAdapters->UnloadAdapterLibraries();
    m_pShared->nAcqState.store(ACQ_SESSION_DETAILS_DUE);
    m_pShared->bArmed.store(1);
    return true;
}

void CTCANDataSource::Step() {
    std::lock_guard lock(m_mtxOperation);
    if (m_pHostLink->Host() == nullptr) {
        return;
    }
    switch (m_pShared->nAcqState.load()) {
        case ACQ_SESSION_DETAILS_DUE:
            m_bReady = 0;
            RunSessionDetails();
            break;
        case ACQ_PARAMETER_LOAD_DUE:
            RunParameterLoad();
            m_bReady = 1;
            break;
        case ACQ_THREADS_DUE_OR_RUNNING:
            if (m_bReady != 0) {
                StartThreads();
            }
            break;
        case ACQ_STOP_DUE:
            m_bReady = 0;
            RunStopSequence();
            break;
        default:
            break;
    }
}

void CTCANDataSource::RunParameterLoad() {
    // A thread abandoned by an earlier stop may still read the old tables: give this
    // acquisition tables of its own rather than rewriting those under it.
    if (m_pTables.use_count() > 1) {
        m_pTables = std::make_shared<CTParameterTables>();
    }
    CTParameterLoader loader(Settings(), *m_pTables, *m_pHostLink, *m_pLog, *m_pShared, *this);
    loader.Run();
    const int32_t nState = m_pShared->nAcqState.load();
    if (nState != ACQ_STOP_DUE && nState != ACQ_IDLE) {
        m_pLog->WriteLogF("CAN data source logging start for %s card",
                          m_pAdapters->AdapterFamilyName().c_str());
        m_pShared->nAcqState.store(ACQ_THREADS_DUE_OR_RUNNING);
        m_pProcessing->BuildDecodePlan(m_pTables, *m_pLog);
    }
}

void CTCANDataSource::StartThreads() {
    m_pShared->pExitEvent = std::make_shared<platform::Event>(true, false);
    m_pShared->BeginRun();
    m_pShared->bReceiveTurnSeen.store(0);
    m_pShared->dwPostedDriverEvents.store(0);

    if (!m_pShared->IsPcanFamily()) {
        WriteLog("Creating thread for vector card");
        m_hVectorThread = StartWorkerThread(m_pAdapters->CreateVectorReceiver(), false);
        if (!m_hVectorThread) {
            MarkFailure();
            WriteLog("Error: Unable to create thread for vector card");
            return;
        }
        m_hVectorThread->setPriority(platform::ThreadPriority::Normal);
    } else {
        WriteLog("Creating thread for PCAN card");
        m_pPcanWorker = m_pAdapters->CreatePcanReceiver();
        // Created suspended: the thread ends when it finds its handle not held, so the
        // handle is stored before it first looks.
        m_hPcanThread = StartWorkerThread(m_pPcanWorker, true);
        if (!m_hPcanThread) {
            m_pPcanWorker.reset();
            MarkFailure();
            WriteLog("Error: Unable to create thread for PCAN card");
            return;
        }
        m_pPcanWorker->SetHandleHeld(true);
        m_hPcanThread->resume();
        m_hPcanThread->setPriority(platform::ThreadPriority::Normal);
    }

    m_hProcessThread = StartWorkerThread(
        m_pProcessing->CreateWorker(m_pShared, m_pQueue, m_pTables, m_pHostLink, m_pLog), false);
    if (!m_hProcessThread) {
        MarkFailure();
        WriteLog("Error: Unable to create thread to process CAN messages");
        return;
    }
    m_hProcessThread->setPriority(platform::ThreadPriority::Normal);

    m_bReady = 0;
    m_pShared->nCh1Decoded.store(0);
    m_pShared->nCh2Decoded.store(0);
    m_bRecorderReset = 0;
}

uint32_t CTCANDataSource::EndThread(std::unique_ptr<platform::Thread>& pThread,
                                    const char* pszForcedLine) {
    if (pThread->wait(kThreadEndWaitMs) != platform::WaitResult::Signaled) {
        m_pShared->nRunFlag.store(0);
        WakeAcquisitionThreads();
        pThread->wait(kThreadEndWaitMs);
    }
    const uint32_t dwExitCode = pThread->exitCode();
    if (dwExitCode == platform::kStillActive) {
        // On this platform the thread is abandoned, not killed: it still holds shared
        // ownership of everything it touches and ends on its own.
        pThread->terminate(0);
        m_bThreadAbandoned = true;
        WriteLog(pszForcedLine);
    }
    return dwExitCode;
}

void CTCANDataSource::WakeAcquisitionThreads() {
    m_pAdapters->WakeReceiveThread();
    m_pQueue->WakeConsumer();
}

void CTCANDataSource::RunStopSequence() {
    m_bThreadAbandoned = false;
    const bool bDetached = Detach();
    const std::shared_ptr<platform::Event> pExitEvent = m_pShared->pExitEvent;
    if (pExitEvent && m_hProcessThread) {
        WriteLog("Set event to close the thread");
        pExitEvent->set();
        WakeAcquisitionThreads();
    }
    EndReceiveThreads();
    EndProcessDataThread();
    // A thread that met the no-data rule or a read error while the sequence waited for it
    // has marked the stop due again: this stop has handled it, and the next step must not
    // end the session a second time.
    if (bDetached) {
        m_pShared->nAcqState.store(ACQ_IDLE);
    }
    // Reset only once the threads have ended: a reset right after the signal would hide
    // it from every thread that had not polled in between. An abandoned thread keeps the
    // event signalled, so that if it ever comes back it ends instead of joining the next
    // acquisition, whose threads have an event of their own.
    if (pExitEvent && !m_bThreadAbandoned) {
        pExitEvent->reset();
    }
    UnloadLibrariesAtStop();
    m_pShared->bArmed.store(0);
}

void CTCANDataSource::EndReceiveThreads() {
    // Every receive thread whose handle is set is ended, whichever family the settings
    // name now: the family may have been changed while the acquisition ran.
    const bool bVectorThread = static_cast<bool>(m_hVectorThread);
    if (bVectorThread) {
        const uint32_t dwExitCode =
            EndThread(m_hVectorThread, "Error : Vector thread terminated forcibly");
        m_pLog->WriteLogF("Vector thread exiting code : %d", static_cast<int>(dwExitCode));
        m_hVectorThread.reset();
        m_pAdapters->ReleaseNotificationEvent();
        WriteLog("CAN data source logging end for vector card");
    }
    if (bVectorThread || !m_pShared->IsPcanFamily()) {
        m_pAdapters->CloseVectorPortAndDriver();
    }
    if (m_hPcanThread) {
        const uint32_t dwExitCode =
            EndThread(m_hPcanThread, "Error : PCAN thread terminated forcibly");
        m_pLog->WriteLogF("PCAN thread exiting code : %d", static_cast<int>(dwExitCode));
        m_hPcanThread.reset();
        m_pPcanWorker->SetHandleHeld(false);
        m_pPcanWorker.reset();
        WriteLog("CAN data source logging end for PCAN card");
        if (m_pAdapters->ClosePcanHardware() != 0) {
            WriteLog("Error: Closing the PCAN hardware");
        }
    }
}

void CTCANDataSource::EndProcessDataThread() {
    if (!m_hProcessThread) {
        return;
    }
    const uint32_t dwExitCode =
        EndThread(m_hProcessThread, "Error : Process data thread terminated forcibly");
    m_pLog->WriteLogF("Process data thread exiting code : %d", static_cast<int>(dwExitCode));
    m_hProcessThread.reset();
    m_bRecorderReset = 0;
    if (m_pShared->bArmed.load() != 0) {
        m_pShared->bArmed.store(0);
        m_bRecorderReset = 1;
    }
}

void CTCANDataSource::UnloadLibrariesAtStop() {
    if (m_pAdapters->HasVectorLibrary()) {
        WriteLog("Unloading library for vector card");
        m_pAdapters->UnloadAdapterLibraries();
        WriteLog("Successfully unloaded library for Vector card");
    }
    if (m_pAdapters->HasPcanLibrary()) {
        WriteLog("Unloading library for PCAN card");
        m_pAdapters->ReleasePcanLibraries();
        WriteLog("Successfully unloaded library for PCAN card");
    }
}
