// The configuration dialog object: owns the settings in memory for the data source's whole
// life, whether or not its window is shown, and while the window exists keeps its controls
// and the settings in step (template 20000).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/settings_store.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

// The only base is the framework's dialog, so a host holding this object across the module
// boundary may reach the dialog's commands through platform::ui::Dialog.
class CTCanInPlaceDialog : public platform::ui::Dialog {
  public:
    CTCanInPlaceDialog();
    ~CTCanInPlaceDialog() override;

    CTCanSettings& Settings() { return m_settings; }
    const CTCanSettings& Settings() const { return m_settings; }

    // Creates the window, modeless, from `pTemplate` (template 20000 as found among the
    // plug-in module's resources) as a child of `pParent`: a GtkContainer* for a real
    // window, null for the headless form. Each creation reloads the settings and refills
    // the controls. False when the window cannot be created.
    bool CreateFromTemplate(const void* pTemplate, void* pParent);

  protected:
    void doDataExchange(platform::ui::DataExchange& dx) override;
    bool onInitDialog() override;
    void onOK() override;

  private:
    void EnableInputs(bool bEnable);
    void FillCardTypes(int32_t nCardFamily);

    // Handlers (in_place_dialog.cpp).
    void OnCardFamilyChanged();
    void OnCardTypeChanged();
    void OnLapTriggerClicked();
    void OnBrowseParameterFile();
    void OnBrowseStartupFile();
    std::optional<std::string> BrowseForCsvFile(const char* pszTitle);

    // Bus lists (in_place_dialog_buses.cpp).
    void FillBusListsAtInit();
    void FillBusListAtInit(platform::ui::ComboBox& comboList, const std::string& strOwnBus,
                           const std::string& strOtherBus);
    void FillWithBuses(platform::ui::ComboBox& comboList,
                       const std::optional<std::string>& strExcept);
    void RefillBothWithAllBuses();
    void OnChannelBusChanged(platform::ui::ComboBox& comboChanged,
                             platform::ui::ComboBox& comboOther);

    // Input validation (in_place_dialog_validation.cpp).
    void ValidateBitRate(platform::ui::Edit& editBitRate, const char* pszMessage,
                         void (CTCanSettings::*pfnStore)(int32_t));
    void ValidateTimeOut();
    void ValidateLapTriggerId();

    CTCanSettings m_settings;

    // Attached to the window's controls by data exchange; null while no window exists.
    platform::ui::ComboBox* m_pComboCardFamily = nullptr;
    platform::ui::Edit* m_pEditCh1BitRate = nullptr;
    platform::ui::Edit* m_pEditCh2BitRate = nullptr;
    platform::ui::ComboBox* m_pComboCardType = nullptr;
    platform::ui::ComboBox* m_pComboCh1Bus = nullptr;
    platform::ui::ComboBox* m_pComboCh2Bus = nullptr;
    platform::ui::Edit* m_pEditTimeOut = nullptr;
    platform::ui::Edit* m_pEditCsvFilePath = nullptr;
    platform::ui::Edit* m_pEditStartupFilePath = nullptr;
    platform::ui::CheckBox* m_pCheckLapTrigger = nullptr;
    platform::ui::Edit* m_pEditLapTriggerId = nullptr;
};
