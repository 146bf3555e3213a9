// The two channel bus lists of the configuration dialog. A bus is never offered to both
// channels: each list holds its own channel's bus, the buses neither channel uses, and
// "(None)". The selections become bus indexes only when the dialog is confirmed.
#include <optional>
#include <string>

#include "config/in_place_dialog.h"

using platform::ui::ComboBox;

void CTCanInPlaceDialog::FillBusListsAtInit() {
    const std::string& strCh1Bus = m_settings.Ch1BusName();
    const std::string& strCh2Bus = m_settings.Ch2BusName();
    FillBusListAtInit(*m_pComboCh1Bus, strCh1Bus, strCh2Bus);
    FillBusListAtInit(*m_pComboCh2Bus, strCh2Bus, strCh1Bus);
}

void CTCanInPlaceDialog::FillBusListAtInit(ComboBox& comboList, const std::string& strOwnBus,
                                           const std::string& strOtherBus) {
    comboList.resetContent();
    const bool bOwnIsNone = strOwnBus == CTCanSettings::kNone;
    if (!bOwnIsNone) {
        comboList.addString(strOwnBus);
    }
    for (const std::string& strBus : m_settings.BusList()) {
        if (strBus != strOwnBus && strBus != strOtherBus) {
            comboList.addString(strBus);
        }
    }
    comboList.addString(CTCanSettings::kNone);
    comboList.setCurSel(bOwnIsNone ? comboList.count() - 1 : 0);
}

void CTCanInPlaceDialog::FillWithBuses(ComboBox& comboList,
                                       const std::optional<std::string>& strExcept) {
    comboList.resetContent();
    for (const std::string& strBus : m_settings.BusList()) {
        if (strBus != strExcept) {
            comboList.addString(strBus);
        }
    }
    comboList.addString(CTCanSettings::kNone);
}

void CTCanInPlaceDialog::RefillBothWithAllBuses() {
    for (ComboBox* pComboList : {m_pComboCh1Bus, m_pComboCh2Bus}) {
        FillWithBuses(*pComboList, std::nullopt);
        pComboList->setCurSel(pComboList->count() - 1);
    }
}

void CTCanInPlaceDialog::OnChannelBusChanged(ComboBox& comboChanged, ComboBox& comboOther) {
    const std::optional<std::string> strChanged = comboChanged.selectedText();
    const std::optional<std::string> strOther = comboOther.selectedText();
    const bool bChangedIsNone = strChanged == CTCanSettings::kNone;
    if (bChangedIsNone && strOther == CTCanSettings::kNone) {
        RefillBothWithAllBuses();
        return;
    }
    // The other channel keeps its choice unless this one just took it; then it is left
    // without a selection.
    FillWithBuses(comboOther, bChangedIsNone ? std::nullopt : strChanged);
    comboOther.setCurSel(strOther ? comboOther.findStringExact(*strOther) : -1);
}
