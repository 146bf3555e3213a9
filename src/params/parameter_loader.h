// The parameter load of acquisition start: checks the adapter settings, parses the
// parameter CSV into the tables and declares to the host everything it must know before
// samples arrive — the group tree, one conversion and one parameter per parameter row,
// the channel list and the "Event" channel — then hands over to the lap trigger, the
// statistics channels and the start-up messages, and ends the definitions.
//
// Runs on the host's thread before the acquisition threads exist. A failure shows only as
// the acquisition state that mark failure sets and as lines in the log.
#pragma once

#include <cstdint>
#include <memory>

class CTCanSettings;
class CTDataSourceHost;
class CTDiagnosticLog;
class ILoaderHooks;
struct CTParameterTables;
struct STHostLink_t;
struct STSharedState_t;

namespace platform {
class TextFileReader;
}

class CTParameterLoader {
  public:
    CTParameterLoader(CTCanSettings& settings, CTParameterTables& tables, STHostLink_t& hostLink,
                      CTDiagnosticLog& log, STSharedState_t& shared, ILoaderHooks& hooks)
        : m_settings(settings),
          m_tables(tables),
          m_hostLink(hostLink),
          m_log(log),
          m_shared(shared),
          m_hooks(hooks) {}

    void Run();

  private:
    // Everything from emptying the tables to the Event channel; true when the loader goes
    // on to the lap trigger, false when it has failed and ends.
    bool DefineFromFile(platform::TextFileReader& file, CTDataSourceHost& host, uint32_t hSession);
    // Releases the tables and, with them, the exit event of the last acquisition.
    void ReleaseTables();
    void FailAndRelease();
    void DefineEventChannel(CTDataSourceHost& host, uint32_t hSession);

    CTCanSettings& m_settings;
    CTParameterTables& m_tables;
    STHostLink_t& m_hostLink;
    CTDiagnosticLog& m_log;
    STSharedState_t& m_shared;
    ILoaderHooks& m_hooks;
};
