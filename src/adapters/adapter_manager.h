// The CAN adapter side of a data source: settings validation and the choice of driver
// library, the Vector and PCAN bindings, the start-up checks and messages, the connection
// check, the two receive threads' bodies and the closing calls of the stop sequence.
//
// Host thread only, except the receive workers it creates, which hold shared ownership of
// everything they touch. Every decision by adapter family uses the family of the library
// loaded by the last validation (snapshot in the shared state), so a dialog edit between
// validation and start can never pair one family's library with the other's calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "adapters/pcan/pcan_binding.h"
#include "adapters/pcan/pcan_receiver.h"
#include "adapters/startup/startup_message_table.h"
#include "adapters/vector/vector_binding.h"
#include "config/settings_store.h"
#include "log/diagnostic_log.h"
#include "plugin/host_interfaces.h"
#include "plugin/shared_state.h"
#include "plugin/worker.h"
#include "processing/receive_queue.h"

class CTAdapterManager {
  public:
    CTAdapterManager(CTCanSettings& settings, SharedStatePtr pState, ReceiveQueuePtr pQueue,
                     DiagnosticLogPtr pLog);

    // Checks the channel wiring and the time-out, snapshots them and the card family into
    // the shared state, releases earlier libraries and loads the chosen family's library.
    // False when refused; the reason is logged and the failure marked.
    bool ValidateAndLoadAdapter(CTSessionFileHost* pSessionFileHost, uint32_t hSession);
    // Loads the library of the family and type set in the settings; true on success (a
    // PCAN load then sets the acquisition state to "threads due").
    bool LoadAdapterLibrary();
    // Frees the Vector library (its entry points with it), then both PCAN libraries.
    void UnloadAdapterLibraries();
    void ReleasePcanLibraries();
    // "Vector" or "PCAN", as the last library load chose; used in log lines.
    const std::string& AdapterFamilyName() const { return m_strFamilyName; }
    bool HasVectorLibrary() const { return m_vector.IsLoaded(); }
    bool HasPcanLibrary();

    // Opens the adapter and transmits the start-up frames; failure shows as state 3.
    void RunStartupChecksAndMessages();
    // True when the opened adapter can deliver frames (Arm, after the start-up step).
    bool ConnectionCheck();
    // A new acquisition: Vector status 255, PCAN read-failure flag cleared.
    void ResetForNewAcquisition();

    // The receive thread bodies. Create the exit event and begin the run in the shared
    // state first: each worker keeps that event and the run's number for its life. The PCAN worker
    // must be started suspended and resumed after SetHandleHeld(true).
    std::shared_ptr<IWorker> CreateVectorReceiver();
    std::shared_ptr<IReceiveWorker> CreatePcanReceiver();

    // Wakes a Vector receive thread sleeping on the driver's notification event, so that
    // it tests its exit conditions (exit event, run flag, port) at once.
    void WakeReceiveThread();
    // The stop sequence, after the receive thread has ended (or was given up on).
    void ReleaseNotificationEvent() { m_vector.ForgetNotification(); }
    // Closes the port (when open) and the driver, each with its line.
    void CloseVectorPortAndDriver();
    // Closes the PCAN channels with their lines; the last close status, -1 when nothing
    // was closed.
    int32_t ClosePcanHardware();

    CTVectorBinding& Vector() { return m_vector; }
    CTPcanBinding& Pcan() { return HostPcan(); }
    const CTStartupMessageTable& StartupMessages() const { return m_startupMessages; }

  private:
    STReceiverContext_t ReceiverContext() const;
    bool LoadVectorLibrary();
    bool LoadPcanLibrary();
    // The PCAN binding for the host thread. A receive thread that has not ended (given up
    // on by the stop sequence) keeps its binding, libraries and all, to itself; the host
    // goes on with a fresh one.
    CTPcanBinding& HostPcan();

    CTCanSettings& m_settings;
    const SharedStatePtr m_pState;
    const ReceiveQueuePtr m_pQueue;
    const DiagnosticLogPtr m_pLog;
    std::string m_strFamilyName;
    // The last load failed because a PCAN channel refused its initialisation.
    bool m_bChannelRefused = false;
    STPcanConfig_t m_stAdapterSettings;
    CTVectorBinding m_vector;
    PcanBindingPtr m_pPcan;
    PcanReceiverPtr m_pPcanReceiver;
    CTStartupMessageTable m_startupMessages;
};
