// libFuzzer target: text pasted into the dialog's checked boxes (bit rates, time-out, lap
// trigger identifier). Each paste raises at most one message, and what the box keeps
// passes the check when pasted again. Run with scripts/fuzz dialog_text_fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/dialog_template.h"
#include "config/in_place_dialog.h"
#include "fuzz_scratch.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/ui/headless_prompts.h"
#include "platform/ui/user_actions.h"

namespace {

constexpr int kCheckedBoxes[] = {IDC_CH1_BIT_RATE, IDC_CH2_BIT_RATE, IDC_TIME_OUT,
                                 IDC_LAP_TRIGGER_ID};

void pasteInto(CTCanInPlaceDialog& dialog, int id, const std::string& text) {
    if (!platform::ui::selectAll(dialog, id) || !platform::ui::paste(dialog, id, text)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CDS_PROFILE", fuzzsupport::scratchPath("profile.ini").c_str(), 1);
    platform::writeProfileString("CANDataSource", "Lap Trigger", "1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CTCanInPlaceDialog* dialog = [] {
        auto* created = new CTCanInPlaceDialog();
        created->Settings().LoadSettings();
        const void* dialogTemplate =
            platform::findResource(platform::currentModule(),
                                   platform::ResourceType::DialogTemplate, IDD_CAN_IN_PLACE_DIALOG);
        if (dialogTemplate == nullptr || !created->CreateFromTemplate(dialogTemplate, nullptr)) {
            __builtin_trap();
        }
        return created;
    }();
    platform::ui::MessageLog messages;
    dialog->setMessageSink(&messages);
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const int id : kCheckedBoxes) {
        messages.clear();
        pasteInto(*dialog, id, text);
        if (messages.messages().size() > 1) {
            __builtin_trap();
        }
        auto* edit = dialog->controlAs<platform::ui::Edit>(id);
        if (edit == nullptr) {
            __builtin_trap();
        }
        const std::string kept = edit->text();
        messages.clear();
        pasteInto(*dialog, id, kept);
        if (!messages.messages().empty() || edit->text() != kept) {
            __builtin_trap();
        }
    }
    dialog->setMessageSink(nullptr);
    return 0;
}
