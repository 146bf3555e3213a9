// The view module's one export: the factory the dialog framework looks up after loading
// CANDataSourceGtk on demand.
#include <gtk/gtk.h>

#include <type_traits>

#include "gtk_view.h"

extern "C" __attribute__((visibility("default"))) platform::ui::DialogView* cdsCreateDialogView(
    void* parent, const platform::ui::DialogTemplate* dialogTemplate,
    platform::ui::ViewEvents* events) {
    // The parent is the host's container widget; anything else gets no view and the dialog
    // stays headless.
    if (parent == nullptr || dialogTemplate == nullptr || events == nullptr ||
        !GTK_IS_CONTAINER(parent)) {
        return nullptr;
    }
    try {
        return new platform::ui::gtkview::GtkDialogView(GTK_CONTAINER(parent), *dialogTemplate,
                                                        *events);
    } catch (...) {
        return nullptr;
    }
}

static_assert(std::is_same_v<decltype(&cdsCreateDialogView), platform::ui::CreateDialogViewFn>);
