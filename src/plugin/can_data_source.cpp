// Construction, destruction and the simple virtual operations of the data source.
#include "plugin/can_data_source.h"

#include <algorithm>
#include <cstring>

#include "adapters/adapter_manager.h"
#include "config/in_place_dialog.h"
#include "processing/processing_state.h"
#include "processing/receive_queue.h"

namespace {
constexpr const char* kSourceName = "CAN Data Source";
constexpr int32_t kSessionFileInterfaceKind = 7;
}  // namespace

CTCANDataSource::CTCANDataSource(platform::ModuleHandle hInstance)
    : m_pHostLink(std::make_shared<STHostLink_t>()),
      m_pDialog(std::make_unique<CTCanInPlaceDialog>()),
      m_hInstance(hInstance),
      m_pLog(std::make_shared<CTDiagnosticLog>(CTDiagnosticLog::ComputeLogPath())),
      m_pShared(std::make_shared<STSharedState_t>()),
      m_pTables(std::make_shared<CTParameterTables>()),
      m_pQueue(std::make_shared<CTReceiveQueue>()),
      m_pProcessing(std::make_shared<CTProcessingState>()),
      m_pAdapters(std::make_unique<CTAdapterManager>(Settings(), m_pShared, m_pQueue, m_pLog)) {
    Settings().LoadSettings();
}

CTCANDataSource::~CTCANDataSource() {
    // The host should stop before releasing; if it did not, the threads must not outlive
    // what they read, so stop them first (the stop sequence also detaches).
    if (HasThreads()) {
        RunStopSequence();
    } else {
        Detach();
    }
    m_pTables->Release();
    m_pShared->pExitEvent.reset();
    m_pAdapters->UnloadAdapterLibraries();
    m_pDialog.reset();
}

CTCanSettings& CTCANDataSource::Settings() {
    return m_pDialog->Settings();
}

bool CTCANDataSource::HasThreads() const {
    return m_hVectorThread || m_hPcanThread || m_hProcessThread;
}

void CTCANDataSource::SetHostInterface(CTDataSourceHost* pHost) {
    m_pHostLink->pHost.store(pHost, std::memory_order_release);
    m_pSessionFileHost = nullptr;
}

void CTCANDataSource::SetSessionHandle(uint32_t hSession) {
    m_pHostLink->hSession.store(hSession, std::memory_order_release);
}

int32_t CTCANDataSource::Restart() {
    return Start();
}

int32_t CTCANDataSource::Acknowledge(uint32_t /*dwValue*/) {
    return 1;
}

void CTCANDataSource::Stop() {
    m_pShared->pStopRequest->set();
    std::lock_guard lock(m_mtxOperation);
    Settings().SetAcquisitionActive(false);
    RunStopSequence();
    m_pShared->pStopRequest->reset();
}

int32_t CTCANDataSource::Start() {
    std::lock_guard lock(m_mtxOperation);
    // A start while the previous acquisition's threads still run would release the tables
    // under them: stop that acquisition first.
    if (HasThreads()) {
        RunStopSequence();
    }
    m_pShared->bRepeatReport.store(1);
    m_pShared->nAcqState.store(ACQ_SESSION_DETAILS_DUE);
    return 1;
}

void CTCANDataSource::ReservedA() {}

void CTCANDataSource::ReservedB() {}

bool CTCANDataSource::TakeRecorderReset() {
    if (m_bRecorderReset == 0) {
        return false;
    }
    WriteLog("Reset the auto recorder");
    m_bRecorderReset = 0;
    return true;
}

void CTCANDataSource::AcceptValue(uint32_t /*dwValue*/) {}

int32_t CTCANDataSource::GetName(char* pszBuffer, int32_t nSize) {
    if (pszBuffer == nullptr || nSize <= 0) {
        return 1;
    }
    const size_t nCopy = std::min(std::strlen(kSourceName), static_cast<size_t>(nSize) - 1);
    std::memcpy(pszBuffer, kSourceName, nCopy);
    pszBuffer[nCopy] = '\0';
    return 1;
}

int32_t CTCANDataSource::QueryA(uint32_t /*dwValue1*/, uint32_t /*dwValue2*/) {
    return 0;
}

int32_t CTCANDataSource::QueryB(uint32_t /*dwValue1*/, uint32_t /*dwValue2*/,
                                uint32_t /*dwValue3*/) {
    return 0;
}

void CTCANDataSource::SetInterface(void* pInterface, int32_t nKind) {
    if (nKind == kSessionFileInterfaceKind) {
        m_pSessionFileHost = static_cast<CTSessionFileHost*>(pInterface);
        if (m_pSessionFileHost != nullptr) {
            CreateSessionFile();
        }
        return;
    }
    m_pHostLink->pHost.store(static_cast<CTDataSourceHost*>(pInterface), std::memory_order_release);
}

bool CTCANDataSource::Detach() {
    if (CTDataSourceHost* pHost = m_pHostLink->Host()) {
        pHost->EndSession(m_pHostLink->Session());
        m_pShared->nAcqState.store(ACQ_IDLE);
        return true;
    }
    return false;
}
