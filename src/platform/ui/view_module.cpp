// Loads the view module once and keeps it for the life of the process: the windows it
// creates register callbacks with the toolkit that must never point into unloaded code.
#include "platform/ui/view_module.h"

#include "platform/dynamic_library.h"

namespace platform::ui {

namespace {

struct ViewModule {
    // Never freed, see above; held here so it stays reachable.
    DynamicLibrary* library = nullptr;
    CreateDialogViewFn factory = nullptr;
};

const ViewModule& viewModule() {
    static const ViewModule module = [] {
        ViewModule loaded;
        loaded.library = DynamicLibrary::load(kViewModuleName).release();
        if (loaded.library != nullptr) {
            loaded.factory = reinterpret_cast<CreateDialogViewFn>(
                loaded.library->symbol(kCreateDialogViewSymbol));
        }
        return loaded;
    }();
    return module;
}

}  // namespace

std::unique_ptr<DialogView> createPlatformView(void* parent, const DialogTemplate& dialogTemplate,
                                               ViewEvents& events) {
    const CreateDialogViewFn factory = viewModule().factory;
    if (factory == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<DialogView>(factory(parent, &dialogTemplate, &events));
}

}  // namespace platform::ui
