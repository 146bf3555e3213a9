// The three "Performance Statistic" channels, declared to the host at every acquisition
// start, after the parameter channels.
#pragma once

#include "log/diagnostic_log.h"
#include "plugin/host_link.h"

// Group, conversions, parameters and channel list of the statistics channels; a host
// error text afterwards becomes a log line. Host's thread, before the threads start.
void DefineStatisticsChannels(const STHostLink_t& stHostLink, CTDiagnosticLog& log);
