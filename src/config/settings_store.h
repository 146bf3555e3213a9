// The plug-in's eleven persisted settings, held in memory for the configuration dialog and
// read by acquisition start. Loaded from and saved to the per-user profile, section
// "CANDataSource". Used only on the host's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CTCanSettings {
  public:
    static constexpr const char* kSection = "CANDataSource";
    static constexpr const char* kNone = "(None)";

    // Reads all eleven keys in order, then rebuilds the bus list.
    void LoadSettings();
    // Saving on confirmation: the channel selections (the text of the selected list entry,
    // if any) and the time-out box text; writes the nine keys other than the two paths.
    void SaveOnConfirmation(const std::optional<std::string>& strCh1Selection,
                            const std::optional<std::string>& strCh2Selection,
                            const std::string& strTimeOutText);
    // Reads the parameter file's "Bus" rows when the bus list is empty.
    void RebuildBusList();
    void ClearBusList() { m_arrBusList.clear(); }

    // The two path writes: stored in memory and written to the profile at once.
    void SetParameterFilePath(const std::string& strPath);
    void SetStartupFilePath(const std::string& strPath);

    // Accessors (copies of the in-memory values).
    int32_t GetCardFamily() const { return m_nCardFamily; }
    int32_t GetCardType() const { return m_nCardType; }
    int32_t GetCh1BitRate() const { return m_nCh1BitRate; }
    int32_t GetCh2BitRate() const { return m_nCh2BitRate; }
    int32_t GetTimeOut() const { return m_nTimeOut; }
    int32_t GetLapTrigger() const { return m_nLapTrigger; }
    std::string GetLapTriggerId() const { return m_strLapTriggerId; }
    std::string GetStartupFilePath() const { return m_strStartupFilePath; }
    std::string GetParameterFilePath() const { return m_strParameterFilePath; }
    // -1 for "(None)": the stored index when it names a bus-list entry or is -1; an index
    // equal to the bus-list size (the "(None)" entry) or below -1 yields -1.
    int32_t GetCh1BusIndex() const { return BusIndexForAcquisition(m_nCh1BusIndex); }
    int32_t GetCh2BusIndex() const { return BusIndexForAcquisition(m_nCh2BusIndex); }

    // Edits made by the dialog's handlers (kept in memory until the next load).
    void SetCardFamily(int32_t n) { m_nCardFamily = n; }
    void SetCardType(int32_t n) { m_nCardType = n; }
    void SetCh1BitRate(int32_t n) { m_nCh1BitRate = n; }
    void SetCh2BitRate(int32_t n) { m_nCh2BitRate = n; }
    void SetTimeOut(int32_t n) { m_nTimeOut = n; }
    void SetLapTrigger(int32_t n) { m_nLapTrigger = n; }
    void SetLapTriggerId(const std::string& str) { m_strLapTriggerId = str; }

    const std::vector<std::string>& BusList() const { return m_arrBusList; }
    const std::string& Ch1BusName() const { return m_strCh1BusName; }
    const std::string& Ch2BusName() const { return m_strCh2BusName; }
    int32_t StoredCh1BusIndex() const { return m_nCh1BusIndex; }
    int32_t StoredCh2BusIndex() const { return m_nCh2BusIndex; }

    void SetAcquisitionActive(bool bActive) { m_bAcquisitionActive = bActive ? 1 : 0; }
    bool IsAcquisitionActive() const { return m_bAcquisitionActive != 0; }

    // Called at the end of a rebuild that read the file (or found it missing), so that an
    // open dialog refills its two channel lists.
    void SetBusListListener(std::function<void()> fnListener) {
        m_fnBusListListener = std::move(fnListener);
    }

  private:
    int32_t BusIndexForAcquisition(int32_t nStored) const;

    std::string m_strParameterFilePath;
    std::string m_strStartupFilePath;
    int32_t m_nCh1BitRate = 1000000;
    int32_t m_nCh2BitRate = 125000;
    int32_t m_nTimeOut = 30000;
    int32_t m_nCh1BusIndex = -1;
    int32_t m_nCh2BusIndex = -1;
    int32_t m_nCardFamily = 0;
    int32_t m_nCardType = 0;
    int32_t m_nLapTrigger = 0;
    std::string m_strLapTriggerId;
    std::vector<std::string> m_arrBusList;
    std::string m_strCh1BusName;
    std::string m_strCh2BusName;
    int32_t m_bAcquisitionActive = 0;
    std::function<void()> m_fnBusListListener;
};
