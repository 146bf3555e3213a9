// The data source's entry points into frame processing (see processing_state.h).
#include "processing/processing_state.h"

#include "processing/processing_worker.h"
#include "processing/statistics_channels.h"

void CTProcessingState::Reset() {
    m_lapTrigger = CTLapTrigger{};
    m_pPlan.reset();
}

void CTProcessingState::ConfigureLapTrigger(bool bEnabled, const std::string& strLapTriggerID,
                                            CTDiagnosticLog& log) {
    m_lapTrigger.Configure(bEnabled, strLapTriggerID, log);
}

void CTProcessingState::DefineStatisticsChannels(const STHostLink_t& stHostLink,
                                                 CTDiagnosticLog& log) {
    ::DefineStatisticsChannels(stHostLink, log);
}

bool CTProcessingState::BuildDecodePlan(std::shared_ptr<CTParameterTables> pTables,
                                        CTDiagnosticLog& log) {
    m_pPlan = std::make_shared<CTDecodePlan>();
    return m_pPlan->Build(std::move(pTables), log);
}

std::shared_ptr<IWorker> CTProcessingState::CreateWorker(SharedStatePtr pShared,
                                                         ReceiveQueuePtr pQueue,
                                                         std::shared_ptr<CTParameterTables> pTables,
                                                         HostLinkPtr pHostLink,
                                                         DiagnosticLogPtr pLog) {
    if (!m_pPlan || &m_pPlan->Tables() != pTables.get()) {
        BuildDecodePlan(std::move(pTables), *pLog);
    }
    std::shared_ptr<platform::Event> pExitEvent = pShared->pExitEvent;
    const int32_t nRun = pShared->nRunFlag.load();
    const STProcessingLinks_t stLinks{std::move(pShared), std::move(pQueue), std::move(pHostLink),
                                      std::move(pLog)};
    // Handed over, not kept: once the worker is gone, nothing here holds the tables.
    return std::make_shared<CTProcessingWorker>(stLinks, std::move(m_pPlan), m_lapTrigger,
                                                std::move(pExitEvent), nRun);
}
