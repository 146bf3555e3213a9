// The configuration dialog: its handler table, initialization, the card lists, the lap
// trigger check box, the two browse commands and the OK command.
#include "config/in_place_dialog.h"

#include <cstdio>
#include <span>

#include "config/dialog_template.h"

using platform::ui::Notification;

namespace {

constexpr const char* kVectorCardTypes[] = {"CANCaseXL", "CANCardXL"};
constexpr const char* kPcanCardTypes[] = {"PCAN-USB", "PCAN-PC-Card", "PCAN-PCI-Express"};

constexpr const char* kCsvFileFilter = "CSV Files (*.csv)|*.csv|All files (*.*)|*.*||";

constexpr int kInputIds[] = {
    IDC_CSV_FILE_PATH,     IDC_CH1_BIT_RATE,   IDC_CH2_BIT_RATE,    IDC_TIME_OUT,
    IDC_STARTUP_FILE_PATH, IDC_LAP_TRIGGER_ID, IDC_BROWSE_CSV_FILE, IDC_BROWSE_STARTUP_FILE,
    IDC_LAP_TRIGGER,       IDC_CARD_FAMILY,    IDC_CARD_TYPE,       IDC_CH1_BUS,
    IDC_CH2_BUS,
};

std::string FormatNumber(int32_t nValue) {
    char szText[16];
    std::snprintf(szText, sizeof(szText), "%d", nValue);
    return szText;
}

}  // namespace

CTCanInPlaceDialog::CTCanInPlaceDialog() {
    RegisterCanDialogTemplate();

    onCommand(IDC_BROWSE_CSV_FILE, Notification::Clicked, [this] { OnBrowseParameterFile(); });
    onCommand(IDC_CARD_FAMILY, Notification::SelectionChange, [this] { OnCardFamilyChanged(); });
    onCommand(IDC_CH1_BIT_RATE, Notification::TextChange, [this] {
        ValidateBitRate(*m_pEditCh1BitRate,
                        "Channel 1 frequency contain invalid digits, Only numeric is allowed",
                        &CTCanSettings::SetCh1BitRate);
    });
    onCommand(IDC_CH2_BIT_RATE, Notification::TextChange, [this] {
        ValidateBitRate(*m_pEditCh2BitRate,
                        "Channel 2 frequency contain invalid digits, Only numeric is allowed",
                        &CTCanSettings::SetCh2BitRate);
    });
    onCommand(IDC_CARD_TYPE, Notification::SelectionChange, [this] { OnCardTypeChanged(); });
    onCommand(IDC_CH1_BUS, Notification::SelectionChange,
              [this] { OnChannelBusChanged(*m_pComboCh1Bus, *m_pComboCh2Bus); });
    onCommand(IDC_CH2_BUS, Notification::SelectionChange,
              [this] { OnChannelBusChanged(*m_pComboCh2Bus, *m_pComboCh1Bus); });
    onCommand(IDC_TIME_OUT, Notification::TextChange, [this] { ValidateTimeOut(); });
    onCommand(IDC_CSV_FILE_PATH, Notification::TextChange,
              [this] { m_settings.SetParameterFilePath(m_pEditCsvFilePath->text()); });
    onCommand(IDC_BROWSE_STARTUP_FILE, Notification::Clicked, [this] { OnBrowseStartupFile(); });
    onCommand(IDC_STARTUP_FILE_PATH, Notification::TextChange,
              [this] { m_settings.SetStartupFilePath(m_pEditStartupFilePath->text()); });
    onCommand(IDC_LAP_TRIGGER, Notification::Clicked, [this] { OnLapTriggerClicked(); });
    onCommand(IDC_LAP_TRIGGER_ID, Notification::TextChange, [this] { ValidateLapTriggerId(); });

    // A rebuild of the bus list (a new parameter file) refills an open window's lists.
    m_settings.SetBusListListener([this] {
        if (isWindow()) {
            RefillBothWithAllBuses();
        }
    });
}

CTCanInPlaceDialog::~CTCanInPlaceDialog() {
    // While the members the controls are attached to still exist.
    destroyWindow();
}

bool CTCanInPlaceDialog::CreateFromTemplate(const void* pTemplate, void* pParent) {
    return create(pTemplate, pParent);
}

void CTCanInPlaceDialog::doDataExchange(platform::ui::DataExchange& dx) {
    // Controls first: filling the path boxes runs their handlers, which read the boxes.
    dx.control(IDC_CARD_FAMILY, m_pComboCardFamily);
    dx.control(IDC_CH1_BIT_RATE, m_pEditCh1BitRate);
    dx.control(IDC_CH2_BIT_RATE, m_pEditCh2BitRate);
    dx.control(IDC_CARD_TYPE, m_pComboCardType);
    dx.control(IDC_CH1_BUS, m_pComboCh1Bus);
    dx.control(IDC_CH2_BUS, m_pComboCh2Bus);
    dx.control(IDC_TIME_OUT, m_pEditTimeOut);
    dx.control(IDC_CSV_FILE_PATH, m_pEditCsvFilePath);
    dx.control(IDC_STARTUP_FILE_PATH, m_pEditStartupFilePath);
    dx.control(IDC_LAP_TRIGGER, m_pCheckLapTrigger);
    dx.control(IDC_LAP_TRIGGER_ID, m_pEditLapTriggerId);

    std::string strParameterFile = m_settings.GetParameterFilePath();
    std::string strStartupFile = m_settings.GetStartupFilePath();
    dx.text(IDC_CSV_FILE_PATH, strParameterFile);
    dx.text(IDC_STARTUP_FILE_PATH, strStartupFile);
    if (dx.isSaving() && !dx.failed()) {
        m_settings.SetParameterFilePath(strParameterFile);
        m_settings.SetStartupFilePath(strStartupFile);
    }
}

bool CTCanInPlaceDialog::onInitDialog() {
    Dialog::onInitDialog();
    m_settings.LoadSettings();

    const int32_t nCardFamily = m_settings.GetCardFamily();
    m_pComboCardFamily->setCurSel(nCardFamily);
    FillCardTypes(nCardFamily);
    m_pComboCardType->setCurSel(m_settings.GetCardType());

    m_pEditCh1BitRate->setText(FormatNumber(m_settings.GetCh1BitRate()));
    m_pEditCh2BitRate->setText(FormatNumber(m_settings.GetCh2BitRate()));
    m_pEditTimeOut->setText(FormatNumber(m_settings.GetTimeOut()));
    m_pCheckLapTrigger->setCheck(m_settings.GetLapTrigger() != 0);
    m_pEditLapTriggerId->setText(m_settings.GetLapTriggerId());

    FillBusListsAtInit();
    m_pEditCsvFilePath->setText(m_settings.GetParameterFilePath());
    m_pEditStartupFilePath->setText(m_settings.GetStartupFilePath());

    // Acquisition reads the settings only when it starts; a window opened while it runs
    // shows them but lets nothing change.
    EnableInputs(!m_settings.IsAcquisitionActive());
    if (m_settings.GetLapTrigger() == 0) {
        m_pEditLapTriggerId->enable(false);
    }
    return true;
}

void CTCanInPlaceDialog::EnableInputs(bool bEnable) {
    for (const int nId : kInputIds) {
        if (platform::ui::Control* pControl = control(nId)) {
            pControl->enable(bEnable);
        }
    }
}

void CTCanInPlaceDialog::FillCardTypes(int32_t nCardFamily) {
    const std::span<const char* const> arrTypes =
        nCardFamily != 0 ? std::span<const char* const>(kPcanCardTypes) : kVectorCardTypes;
    m_pComboCardType->resetContent();
    for (const char* pszType : arrTypes) {
        m_pComboCardType->addString(pszType);
    }
}

void CTCanInPlaceDialog::OnCardFamilyChanged() {
    const int32_t nCardFamily = m_pComboCardFamily->curSel();
    m_settings.SetCardFamily(nCardFamily);
    FillCardTypes(nCardFamily);
    m_settings.SetCardType(0);
    m_pComboCardType->setCurSel(0);
}

void CTCanInPlaceDialog::OnCardTypeChanged() {
    m_settings.SetCardType(m_pComboCardType->curSel());
}

void CTCanInPlaceDialog::OnLapTriggerClicked() {
    const bool bChecked = m_pCheckLapTrigger->isChecked();
    m_settings.SetLapTrigger(bChecked ? 1 : 0);
    m_pEditLapTriggerId->enable(bChecked);
}

std::optional<std::string> CTCanInPlaceDialog::BrowseForCsvFile(const char* pszTitle) {
    platform::ui::FileOpenRequest request;
    request.title = pszTitle;
    request.filter = kCsvFileFilter;
    request.flags = platform::ui::kFileMustExist | platform::ui::kHideReadOnly;
    return chooseFileToOpen(request);
}

void CTCanInPlaceDialog::OnBrowseParameterFile() {
    const std::optional<std::string> strPath = BrowseForCsvFile("Select CSV File");
    if (!strPath) {
        return;
    }
    m_pEditCsvFilePath->setText(*strPath);
    m_settings.SetParameterFilePath(*strPath);
    // A new file brings its own buses; the rebuild resets both channels to "(None)" and
    // refills the lists through the bus-list listener.
    m_settings.ClearBusList();
    m_settings.RebuildBusList();
}

void CTCanInPlaceDialog::OnBrowseStartupFile() {
    const std::optional<std::string> strPath = BrowseForCsvFile("Select CAN Msg CSV File");
    if (!strPath) {
        return;
    }
    m_pEditStartupFilePath->setText(*strPath);
    m_settings.SetStartupFilePath(*strPath);
}

void CTCanInPlaceDialog::onOK() {
    if (!isWindow()) {
        return;
    }
    m_settings.SaveOnConfirmation(m_pComboCh1Bus->selectedText(), m_pComboCh2Bus->selectedText(),
                                  m_pEditTimeOut->text());
}
