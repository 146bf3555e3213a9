// CreateConfigDialog: the settings dialog's window, made from the template kept among the
// plug-in's own resources.
#include "config/dialog_template.h"
#include "config/in_place_dialog.h"
#include "platform/resources.h"
#include "plugin/can_data_source.h"

int32_t CTCANDataSource::CreateConfigDialog(void* pParent, CTCanInPlaceDialog** ppDialogOut) {
    const void* pTemplate = platform::findResource(
        m_hInstance, platform::ResourceType::DialogTemplate, IDD_CAN_IN_PLACE_DIALOG);
    // The host gets the dialog before its window exists, as it expects.
    if (ppDialogOut != nullptr) {
        *ppDialogOut = m_pDialog.get();
    }
    // The host learns of a failure only through the result: the log says why.
    if (pTemplate == nullptr) {
        m_pLog->WriteLogF("Error: settings dialog %u not found among the module's resources",
                          IDD_CAN_IN_PLACE_DIALOG);
        return 0;
    }
    if (!m_pDialog->CreateFromTemplate(pTemplate, pParent)) {
        m_pLog->WriteLogF("Error: settings dialog could not be created: %s",
                          m_pDialog->creationError().c_str());
        return 0;
    }
    return 1;
}
