// CTCANDataSource: the data-source object the host drives through seventeen virtual
// operations. It orchestrates; the work is done by the components it owns — the settings
// dialog, the parameter tables and loader, the receive queue, the frame processing and the
// adapter bindings — which share only the explicit state of STSharedState_t.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "log/diagnostic_log.h"
#include "params/loader_hooks.h"
#include "params/parameter_tables.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "plugin/data_source_interface.h"
#include "plugin/host_interfaces.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"
#include "processing/can_message.h"

class CTCanInPlaceDialog;
class CTCanSettings;
class CTReceiveQueue;
class CTAdapterManager;
class CTProcessingState;
class IReceiveWorker;

class CTCANDataSource final : public CTDataSource3, private ILoaderHooks {
  public:
    using STCanMsg_t = ::STCanMsg_t;
    using STMsgInfo_t = ::STMsgInfo_t;

    explicit CTCANDataSource(platform::ModuleHandle hInstance);
    ~CTCANDataSource();
    CTCANDataSource(const CTCANDataSource&) = delete;
    CTCANDataSource& operator=(const CTCANDataSource&) = delete;

    // The seventeen operations, in table order.
    void SetHostInterface(CTDataSourceHost* pHost) override;
    void SetSessionHandle(uint32_t hSession) override;
    int32_t Restart() override;
    int32_t Acknowledge(uint32_t dwValue) override;
    void Stop() override;
    void Step() override;
    int32_t Start() override;
    void ReservedA() override;
    void ReservedB() override;
    bool Arm() override;
    bool TakeRecorderReset() override;
    int32_t CreateConfigDialog(void* pParent, CTCanInPlaceDialog** ppDialogOut) override;
    void AcceptValue(uint32_t dwValue) override;
    int32_t GetName(char* pszBuffer, int32_t nSize) override;
    int32_t QueryA(uint32_t dwValue1, uint32_t dwValue2) override;
    int32_t QueryB(uint32_t dwValue1, uint32_t dwValue2, uint32_t dwValue3) override;
    void SetInterface(void* pInterface, int32_t nKind) override;

    void WriteLog(const char* pszMessage) { m_pLog->WriteLog(pszMessage); }
    void MarkFailure() { m_pShared->MarkFailure(); }

    // For tests and the reference host's diagnostics.
    int32_t AcquisitionState() const { return m_pShared->nAcqState.load(); }
    STSharedState_t& SharedState() { return *m_pShared; }
    CTCanSettings& Settings();
    const std::string& LogPath() const { return m_pLog->Path(); }
    uint32_t SessionHandle() const { return m_pHostLink->Session(); }
    bool HasThreads() const;

  private:
    // Acquisition stages run by Step.
    void RunSessionDetails();
    void RunParameterLoad();
    void StartThreads();
    void RunStopSequence();
    void CreateSessionFile();
    // Ends the host's session, if one is attached (then true), and marks the acquisition idle.
    bool Detach();
    void EndReceiveThreads();
    void EndProcessDataThread();
    void UnloadLibrariesAtStop();
    uint32_t EndThread(std::unique_ptr<platform::Thread>& pThread, const char* pszForcedLine);
    // The acquisition threads sleep until there is something to do: after the exit event or
    // a cleared run flag they are woken to see it.
    void WakeAcquisitionThreads();

    // ILoaderHooks
    bool ValidateAndLoadAdapter() override;
    void ResetFrameProcessingState() override;
    void ConfigureLapTrigger() override;
    void DefineStatisticsChannels() override;
    void RunStartupChecksAndMessages() override;

    HostLinkPtr m_pHostLink;
    CTSessionFileHost* m_pSessionFileHost = nullptr;
    std::unique_ptr<CTCanInPlaceDialog> m_pDialog;
    platform::ModuleHandle m_hInstance;
    DiagnosticLogPtr m_pLog;
    SharedStatePtr m_pShared;
    std::shared_ptr<CTParameterTables> m_pTables;
    std::shared_ptr<CTReceiveQueue> m_pQueue;
    std::shared_ptr<CTProcessingState> m_pProcessing;
    std::unique_ptr<CTAdapterManager> m_pAdapters;

    std::unique_ptr<platform::Thread> m_hVectorThread;
    std::unique_ptr<platform::Thread> m_hPcanThread;
    std::unique_ptr<platform::Thread> m_hProcessThread;
    std::shared_ptr<IReceiveWorker> m_pPcanWorker;

    // Host-thread only.
    int32_t m_bReady = 0;
    int32_t m_bRecorderReset = 0;
    // Set by a stop sequence that had to give up on a thread.
    bool m_bThreadAbandoned = false;
    // Arm, Step, Start and Stop take turns. Stop may come from another thread (a host
    // ending a start that takes too long) while the host's thread is inside a long Step;
    // it raises the stop request first, so that Step ends early, then waits for it.
    // Recursive: a host may call back into the data source from inside an operation.
    std::recursive_mutex m_mtxOperation;
};
