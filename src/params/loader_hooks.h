// What the parameter loader asks of the rest of the data source at fixed points of its
// sequence. The data source implements it; tests substitute a recording fake.
#pragma once

class ILoaderHooks {
  public:
    // Settings check and driver library load; false when it failed (it has logged and
    // marked failure itself).
    virtual bool ValidateAndLoadAdapter() = 0;
    // Resets the frame-processing state for a new acquisition (statistics, events, lap
    // trigger, time bases, read-failure flag, Vector status) and empties the queue.
    virtual void ResetFrameProcessingState() = 0;
    // Reads the lap trigger settings into the processing side.
    virtual void ConfigureLapTrigger() = 0;
    // Defines the three performance-statistics channels at the host.
    virtual void DefineStatisticsChannels() = 0;
    // Opens the adapter and transmits the start-up frames; failure shows as state 3.
    virtual void RunStartupChecksAndMessages() = 0;

  protected:
    ~ILoaderHooks() = default;
};
