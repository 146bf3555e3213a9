// Settings validation, library choice and the host-thread operations of the adapters.
#include "adapters/adapter_manager.h"

#include "adapters/startup/startup_sender.h"
#include "adapters/vector/vector_receiver.h"
#include "platform/dynamic_library.h"

namespace {

constexpr int32_t kMinimumTimeOutMs = 1000;
constexpr uint32_t kSessionTextSize = 256;

}  // namespace

CTAdapterManager::CTAdapterManager(CTCanSettings& settings, SharedStatePtr pState,
                                   ReceiveQueuePtr pQueue, DiagnosticLogPtr pLog)
    : m_settings(settings),
      m_pState(std::move(pState)),
      m_pQueue(std::move(pQueue)),
      m_pLog(std::move(pLog)),
      m_vector(m_pState, m_pLog),
      m_pPcan(std::make_shared<CTPcanBinding>(m_pState, m_pLog)) {}

bool CTAdapterManager::ValidateAndLoadAdapter(CTSessionFileHost* pSessionFileHost,
                                              uint32_t hSession) {
    if (pSessionFileHost != nullptr) {
        char szSessionText[kSessionTextSize] = {};
        pSessionFileHost->GetSessionText(hSession, szSessionText, kSessionTextSize);
    }
    const int32_t nCh1Bus = m_settings.GetCh1BusIndex();
    const int32_t nCh2Bus = m_settings.GetCh2BusIndex();
    m_pState->nCh1Bus.store(nCh1Bus);
    m_pState->nCh2Bus.store(nCh2Bus);
    if (nCh1Bus == -1 && nCh2Bus == -1) {
        m_pState->MarkFailure();
        m_pLog->WriteLog("(None) is selected for both the bus, Select the valid bus");
        return false;
    }
    const int32_t nTimeOutMs = m_settings.GetTimeOut();
    m_pState->nTimeOutMs.store(nTimeOutMs);
    if (nTimeOutMs < kMinimumTimeOutMs) {
        m_pState->MarkFailure();
        m_pLog->WriteLog("Time interval for timeout should be minimum 1000 msec");
        return false;
    }
    UnloadAdapterLibraries();
    if (!LoadAdapterLibrary()) {
        // A PCAN channel that refused its initialisation has logged its own status.
        if (!m_bChannelRefused) {
            m_pLog->WriteLogF("Error: %s DLL could not be loaded!", m_strFamilyName.c_str());
            // Which library, where it was looked for and the system's reason; empty when the
            // library loaded but lacked a function (logged by the binding).
            const std::string strWhy = platform::DynamicLibrary::lastLoadError();
            if (!strWhy.empty()) {
                m_pLog->WriteLog(strWhy.c_str());
            }
        }
        m_pState->MarkFailure();
        return false;
    }
    return true;
}

bool CTAdapterManager::LoadAdapterLibrary() {
    const int32_t nCardFamily = m_settings.GetCardFamily();
    m_pState->nCardFamily.store(nCardFamily);
    m_stAdapterSettings.nCardType = m_settings.GetCardType();
    m_stAdapterSettings.nCh1BitRate = m_settings.GetCh1BitRate();
    m_stAdapterSettings.nCh2BitRate = m_settings.GetCh2BitRate();
    return nCardFamily == 0 ? LoadVectorLibrary() : LoadPcanLibrary();
}

bool CTAdapterManager::LoadVectorLibrary() {
    m_strFamilyName = "Vector";
    m_bChannelRefused = false;
    const CTVectorBinding::ELoadResult eResult =
        m_vector.LoadLibrary(m_stAdapterSettings.nCardType);
    if (eResult == CTVectorBinding::VECTOR_FUNCTION_MISSING) {
        UnloadAdapterLibraries();
    }
    return eResult == CTVectorBinding::VECTOR_LOADED;
}

bool CTAdapterManager::LoadPcanLibrary() {
    m_strFamilyName = "PCAN";
    const int32_t nResult = HostPcan().LoadAndInitialise(m_stAdapterSettings);
    m_bChannelRefused = nResult > 0;
    if (nResult != 0) {
        return false;
    }
    m_pState->nAcqState.store(ACQ_THREADS_DUE_OR_RUNNING);
    return true;
}

void CTAdapterManager::UnloadAdapterLibraries() {
    m_vector.Unload();
    ReleasePcanLibraries();
}

void CTAdapterManager::ReleasePcanLibraries() {
    HostPcan().ReleaseLibraries();
}

bool CTAdapterManager::HasPcanLibrary() {
    return HostPcan().IsLoaded();
}

void CTAdapterManager::RunStartupChecksAndMessages() {
    CTStartupSender sender(*m_pState, *m_pLog, m_startupMessages);
    const std::string strMessageFile = m_settings.GetStartupFilePath();
    if (m_pState->IsPcanFamily()) {
        sender.RunPcan(HostPcan(), strMessageFile);
    } else {
        sender.RunVector(m_vector, m_stAdapterSettings.nCh1BitRate, m_stAdapterSettings.nCh2BitRate,
                         strMessageFile);
    }
}

bool CTAdapterManager::ConnectionCheck() {
    return m_pState->IsPcanFamily() ? HostPcan().CheckConnection() : m_vector.CheckConnection();
}

void CTAdapterManager::ResetForNewAcquisition() {
    m_vector.ResetStatus();
    HostPcan().ClearReadFailure();
}

STReceiverContext_t CTAdapterManager::ReceiverContext() const {
    return STReceiverContext_t{m_pState, m_pQueue, m_pLog, m_pState->pExitEvent,
                               m_pState->nRunFlag.load()};
}

std::shared_ptr<IWorker> CTAdapterManager::CreateVectorReceiver() {
    return std::make_shared<CTVectorReceiver>(ReceiverContext(), m_vector.PortState(),
                                              m_vector.Driver(), m_vector.Notification());
}

std::shared_ptr<IReceiveWorker> CTAdapterManager::CreatePcanReceiver() {
    HostPcan();  // an earlier receiver's claim is settled before the binding is handed on
    m_pPcanReceiver = std::make_shared<CTPcanReceiver>(ReceiverContext(), m_pPcan);
    return m_pPcanReceiver;
}

void CTAdapterManager::WakeReceiveThread() {
    if (const auto& pNotification = m_vector.Notification()) {
        pNotification->set();
    }
}

void CTAdapterManager::CloseVectorPortAndDriver() {
    m_vector.ClosePort();
    // A receive thread still sleeping on this port leaves as soon as it sees it closed.
    WakeReceiveThread();
    m_vector.CloseDriver();
}

int32_t CTAdapterManager::ClosePcanHardware() {
    return HostPcan().Close();
}

CTPcanBinding& CTAdapterManager::HostPcan() {
    if (m_pPcanReceiver) {
        if (!m_pPcanReceiver->ReturnBindingToHost()) {
            auto pFresh = std::make_shared<CTPcanBinding>(m_pState, m_pLog);
            pFresh->SetDevice(m_pPcan->Device());
            m_pPcan = std::move(pFresh);
        }
        m_pPcanReceiver.reset();
    }
    return *m_pPcan;
}
