// What the parameter loader asks of the data source, delegated to the components.
#include "adapters/adapter_manager.h"
#include "config/in_place_dialog.h"
#include "plugin/can_data_source.h"
#include "processing/processing_state.h"
#include "processing/receive_queue.h"

bool CTCANDataSource::ValidateAndLoadAdapter() {
    return m_pAdapters->ValidateAndLoadAdapter(m_pSessionFileHost, m_pHostLink->Session());
}

void CTCANDataSource::ResetFrameProcessingState() {
    m_pAdapters->ResetForNewAcquisition();
    m_pProcessing->Reset();
    m_pShared->ullCounterTimeBase.store(0);
    m_pShared->ullClockTimeBase.store(0);
    m_pQueue->Clear();
}

void CTCANDataSource::ConfigureLapTrigger() {
    m_pProcessing->ConfigureLapTrigger(Settings().GetLapTrigger(), Settings().GetLapTriggerId(),
                                       *m_pLog);
}

void CTCANDataSource::DefineStatisticsChannels() {
    m_pProcessing->DefineStatisticsChannels(*m_pHostLink, *m_pLog);
}

void CTCANDataSource::RunStartupChecksAndMessages() {
    m_pAdapters->RunStartupChecksAndMessages();
}
