// The parameter load of acquisition start (see parameter_loader.h).
#include "params/parameter_loader.h"

#include <exception>
#include <iterator>
#include <string>

#include "config/settings_store.h"
#include "log/diagnostic_log.h"
#include "params/channel_definitions.h"
#include "params/group_definitions.h"
#include "params/loader_hooks.h"
#include "params/parameter_file_parser.h"
#include "params/parameter_tables.h"
#include "platform/text_file.h"
#include "plugin/host_interfaces.h"
#include "plugin/host_link.h"
#include "plugin/shared_state.h"

namespace {

// The host index of the "Event" channel: this data source defines only the one.
constexpr uint32_t kEventParameterIndex = 0;

// The event codes that frame processing raises, and their texts at the host.
constexpr double kEventValues[] = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0};
constexpr const char* kEventTexts[] = {
    "",
    "Error: Closing the PCAN hardware",
    "Overrun on vector card",
    "Error: PCAN card is not working",
    "Error: Unable to read the data from PCAN card",
    "Error : PCAN controller went to Bus-Off",
    "Extended CAN message ID appears",
    "Dropped packet with wrong time stamp",
    "Error: Unknown data type found",
    "Error: Too much data to process, removed above 10000 buffer data",
    // The Vector family's counterparts of 4 and 5.
    "Error: Unable to read the data from vector card",
    "Error : Vector controller went to Bus-Off",
};
static_assert(std::size(kEventValues) == std::size(kEventTexts));

}  // namespace

void CTParameterLoader::Run() {
    m_shared.bArmingCheck.store(0);
    if (!m_hooks.ValidateAndLoadAdapter()) {
        return;
    }
    m_hooks.ResetFrameProcessingState();
    m_tables.m_arrMsgInfo.clear();

    CTDataSourceHost* pHost = m_hostLink.Host();
    const uint32_t hSession = m_hostLink.Session();
    if (pHost == nullptr) {
        m_log.WriteLog("ERROR: No host interface to define the CAN parameters");
        m_shared.MarkFailure();
        return;
    }
    const std::string strPath = m_settings.GetParameterFilePath();
    std::unique_ptr<platform::TextFileReader> pFile = platform::TextFileReader::open(strPath);
    if (!pFile) {
        m_log.WriteLogF("Unable to open CAN csv file: '%s'", strPath.c_str());
        m_shared.MarkFailure();
        return;
    }
    // A large file takes a while: a stop request ends the reading, and the log shows how
    // far each of the three passes has come.
    pFile->interruptOn(*m_shared.pStopRequest);
    pFile->reportProgress([this](unsigned nPass, unsigned nPercent) {
        m_log.WriteLogF("Reading CAN csv file, pass %u: %u%% done", nPass, nPercent);
    });

    bool bGoOn = true;
    try {
        bGoOn = DefineFromFile(*pFile, *pHost, hSession);
    } catch (const std::exception& ex) {
        // The definitions made so far stay at the host; the hand-over still runs.
        LogServiceFailure(m_log, ex);
        m_shared.MarkFailure();
    }
    pFile.reset();
    if (!bGoOn) {
        return;
    }
    m_hooks.ConfigureLapTrigger();
    m_hooks.DefineStatisticsChannels();
    m_hooks.RunStartupChecksAndMessages();
    pHost->EndDefinitions(hSession);
}

bool CTParameterLoader::DefineFromFile(platform::TextFileReader& file, CTDataSourceHost& host,
                                       uint32_t hSession) {
    ReleaseTables();
    m_tables.EmptyLists();
    CTParameterFileParser parser(m_tables, m_log);
    // The parser has logged what it found; an empty file is a failure without a line.
    if (!parser.Parse(file) || m_tables.m_nParamCount == 0 || m_tables.BusCount() == 0) {
        FailAndRelease();
        return false;
    }
    if (m_tables.m_strUnit.empty()) {
        m_tables.m_strUnit = "TAG";
    }
    if (!DefineGroups(m_tables, host, hSession, m_log)) {
        FailAndRelease();
        return false;
    }
    if (!AllocateCleared(m_tables.m_pChannelInfo, m_tables.m_nParamCount)) {
        m_log.WriteLog("ERROR: Unable to allocate the memory for channel information");
        FailAndRelease();
        return false;
    }
    CTChannelDefiner definer(m_tables, host, hSession, m_log);
    if (!definer.DefineChannels(file)) {
        // The channel records stay allocated until the next release of the tables.
        m_shared.MarkFailure();
        return false;
    }
    host.DeclareParameterList(hSession, m_tables.m_nParamCount, m_tables.m_pChannelInfo.data());
    FreeArray(m_tables.m_pChannelInfo);
    DefineEventChannel(host, hSession);
    return true;
}

void CTParameterLoader::ReleaseTables() {
    m_tables.Release();
    m_shared.pExitEvent.reset();
}

void CTParameterLoader::FailAndRelease() {
    ReleaseTables();
    m_shared.MarkFailure();
}

void CTParameterLoader::DefineEventChannel(CTDataSourceHost& host, uint32_t hSession) {
    host.DefineTextConversion(hSession, "Event", "", "%s",
                              static_cast<uint32_t>(std::size(kEventValues)), kEventValues,
                              kEventTexts, "");
    host.DefineEventParameter(hSession, kEventParameterIndex, "Event", 1, "Event", "Event",
                              "Event");
}
