// Dialog template 20000, the layout of the configuration dialog, kept among the plug-in
// library's own resources, and the identifiers of its controls.
#pragma once

#include <cstdint>

constexpr uint32_t IDD_CAN_IN_PLACE_DIALOG = 20000;

constexpr int IDC_CSV_FILE_PATH = 103;
constexpr int IDC_BROWSE_CSV_FILE = 104;
constexpr int IDC_CH1_BIT_RATE = 105;
constexpr int IDC_CH2_BIT_RATE = 106;
constexpr int IDC_CARD_FAMILY = 20000;
constexpr int IDC_CARD_TYPE = 20002;
constexpr int IDC_CH1_BUS = 20003;
constexpr int IDC_CH2_BUS = 20004;
constexpr int IDC_TIME_OUT = 20005;
constexpr int IDC_STARTUP_FILE_PATH = 20006;
constexpr int IDC_BROWSE_STARTUP_FILE = 20007;
constexpr int IDC_LAP_TRIGGER = 20008;
constexpr int IDC_LAP_TRIGGER_ID = 20009;

// Adds template 20000 to the resources of the module that holds this code. Called by every
// dialog object's constructor (registering once), so the template is there whenever a
// dialog object is, without relying on a static initialiser that a linker may drop.
void RegisterCanDialogTemplate();
