// The configuration dialog object: owns the settings in memory for the data source's whole
// life, whether or not its window is shown.
#pragma once

#include "config/settings_store.h"

class CTCanInPlaceDialog {
public:
    CTCanSettings& Settings() { return m_settings; }
    const CTCanSettings& Settings() const { return m_settings; }

private:
    CTCanSettings m_settings;
};
