// Keystroke validation of the bit-rate, time-out and lap-trigger identifier boxes. Refused
// characters are removed and the text put back, which runs the validation again on the
// shortened text. A pasted text may hold thousands of refused characters: they are all
// removed in one pass, with one message, leaving what removing them one by one would.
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
// place only the newest (last) character is looked at. The scan may start at `nFrom` when
// the characters before it were accepted in a text with the same first two characters.
std::optional<size_t> FindInvalidLapIdPosition(const std::string& strText, size_t nFrom = 0) {
    for (size_t i = nFrom; i < strText.size(); ++i) {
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

// Removes every position the keystroke check would refuse, one after the other, as the
// repeated validation would; false when nothing was refused. Without a "0x" prefix, a
// removal at position 2 or later leaves the characters before it and the first two as
// they were, so the next scan starts there, which keeps a long paste linear. (With the
// prefix the scan ends at once on the last character.)
bool RemoveInvalidLapIdCharacters(std::string& strText) {
    bool bRemoved = false;
    size_t nFrom = 0;
    while (const std::optional<size_t> nInvalid = FindInvalidLapIdPosition(strText, nFrom)) {
        strText.erase(*nInvalid, 1);
        bRemoved = true;
        nFrom = *nInvalid >= 2 && !StartsWithHexPrefix(strText) ? *nInvalid : 0;
    }
    return bRemoved;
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
    while (!strText.empty() && !IsDigit(strText.back())) {
        strText.pop_back();
    }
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
    if (!RemoveInvalidLapIdCharacters(strText)) {
        m_settings.SetLapTriggerId(strText);
        return;
    }
    messageBox("Lap ID contain invalid digits, Only numeric or hex value is allowed");
    m_pEditLapTriggerId->setText(strText);
}
