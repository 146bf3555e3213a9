// The statistics channel table and its declaration to the host (see statistics_channels.h).
#include "processing/statistics_channels.h"

#include <array>

#include "processing/event_stats.h"

namespace {

struct STStatisticsChannel_t {
    const char* pszIdentifier;  // the host keeps this pointer: static storage
    uint32_t dwChannelId;
    const char* pszName;
    const char* pszDescription;
    const char* pszConversion;
    EHostDataType eDataType;
    double dMin, dMax;
    double dWarnMin, dWarnMax;
    uint64_t ullPeriodNs;
    uint32_t dwKind;  // the word after the period in the channel record
};

constexpr const char* kGroupName = "Performance Statistic";
const char* const kGroupList[] = {kGroupName};

constexpr std::array<STStatisticsChannel_t, 3> kChannels = {{
    {"CANDroppedPktCnt:CAN", STAT_CHANNEL_DROPPED, "CANDroppedPktCnt",
     "Counter of CAN dropped packets", "Conv_Dropped", HOST_UINT16, 0.0, 65535.0, 0.0, 1000.0,
     17438, 0},
    {"MetricPerformance:CAN", STAT_CHANNEL_PERFORMANCE, "PerformanceMetric",
     "Num of parameter processed in 1 sec", "Conv_METRIC_PERFORMANCE", HOST_UINT32, 0.0,
     2147483647.0, 0.0, 0.0, 1'000'000'000, 2},
    {"PendingPktToProcess:CAN", STAT_CHANNEL_PENDING, "PendingPktToProcess",
     "No of pending packets in queue", "Conv_PENDING_PKT", HOST_UINT16, 0.0, 65535.0, 0.0, 1000.0,
     1'000'000'000, 2},
}};

}  // namespace

void DefineStatisticsChannels(const STHostLink_t& stHostLink, CTDiagnosticLog& log) {
    CTDataSourceHost* pHost = stHostLink.Host();
    if (pHost == nullptr) {
        return;
    }
    const uint32_t hSession = stHostLink.Session();
    pHost->DefineGroup(hSession, kGroupName, kGroupName, 0, nullptr);
    for (const STStatisticsChannel_t& stChannel : kChannels) {
        // The identity in the host's rational form.
        pHost->DefineConversion(hSession, stChannel.pszConversion, "", "%d", 0.0, 1.0, 0.0, 0.0,
                                0.0, 1.0);
        pHost->DefineParameter(hSession, stChannel.pszIdentifier, stChannel.pszConversion,
                               stChannel.pszName, stChannel.pszDescription, stChannel.eDataType,
                               stChannel.dMin, stChannel.dMax, 0xFFFFFFFF, 0, "%d",
                               stChannel.dWarnMin, stChannel.dWarnMax, 1, kGroupList,
                               stChannel.pszIdentifier);
    }
    LogHostLastErrorText(*pHost, hSession, log);

    std::array<STChannelInfo_t, kChannels.size()> arrChannelInfo{};
    for (size_t i = 0; i < kChannels.size(); ++i) {
        arrChannelInfo[i].dwChannelId = kChannels[i].dwChannelId;
        arrChannelInfo[i].pszIdentifier = kChannels[i].pszIdentifier;
        arrChannelInfo[i].dwDataType = kChannels[i].eDataType;
        arrChannelInfo[i].ullPeriodNs = kChannels[i].ullPeriodNs;
        arrChannelInfo[i].dwKind = kChannels[i].dwKind;
    }
    pHost->DeclareParameterList(hSession, static_cast<uint32_t>(arrChannelInfo.size()),
                                arrChannelInfo.data());
}
