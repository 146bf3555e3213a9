// CreateConfigDialog: the settings dialog's window, made from the template in the plug-in's
// own resources.
#include "config/in_place_dialog.h"
#include "plugin/can_data_source.h"

int32_t CTCANDataSource::CreateConfigDialog(void* pParent, CTCanInPlaceDialog** ppDialogOut) {
    (void)pParent;
    if (ppDialogOut != nullptr) {
        *ppDialogOut = m_pDialog.get();
    }
    return 0;
}
