// Keystroke validation of the bit-rate, time-out and lap-trigger identifier boxes. A
// refused character is removed and the text put back, which runs the validation again on
// the shortened text.
#include <cctype>
#include <optional>
#include <string>

#include "config/c_number.h"
#include "config/in_place_dialog.h"

namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsHexLetter(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool StartsWithHexPrefix(const std::string& strText) {
    return strText.size() >= 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X');
}

// The identifier is checked one character per keystroke, so once a "0x" prefix is in
// place only the newest (last) character is looked at.
std::optional<size_t> FindInvalidLapIdPosition(const std::string& strText) {
    for (size_t i = 0; i < strText.size(); ++i) {
        const char c = strText[i];
        if (IsDigit(c)) {
            continue;
        }
        if (strText.size() == 1) {
            return i;
        }
        if (strText.size() > 2 && StartsWithHexPrefix(strText)) {
            const char cLast = strText.back();
            if (IsDigit(cLast) || IsHexLetter(cLast)) {
                return std::nullopt;
            }
            return strText.size() - 1;
        }
        if (!IsHexLetter(c) && !StartsWithHexPrefix(strText)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

void CTCanInPlaceDialog::ValidateBitRate(platform::ui::Edit& editBitRate, const char* pszMessage,
                                         void (CTCanSettings::*pfnStore)(int32_t)) {
    std::string strText = editBitRate.text();
    if (strText.empty()) {
        return;
    }
    if (IsDigit(strText.back())) {
        (m_settings.*pfnStore)(AtoiC(strText));
        return;
    }
    messageBox(pszMessage);
    strText.pop_back();
    editBitRate.setText(strText);
}

void CTCanInPlaceDialog::ValidateTimeOut() {
    const std::string strText = m_pEditTimeOut->text();
    for (size_t i = 0; i < strText.size(); ++i) {
        if (!IsDigit(strText[i])) {
            messageBox("Timeout contain invalid digits, Only numeric is allowed");
            m_pEditTimeOut->setText(strText.substr(0, i));
            return;
        }
    }
}

void CTCanInPlaceDialog::ValidateLapTriggerId() {
    std::string strText = m_pEditLapTriggerId->text();
    if (strText.empty()) {
        return;
    }
    const std::optional<size_t> nInvalid = FindInvalidLapIdPosition(strText);
    if (!nInvalid) {
        m_settings.SetLapTriggerId(strText);
        return;
    }
    messageBox("Lap ID contain invalid digits, Only numeric or hex value is allowed");
    strText.erase(*nInvalid, 1);
    m_pEditLapTriggerId->setText(strText);
}
