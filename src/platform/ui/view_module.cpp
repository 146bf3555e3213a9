// Loads the view module once and keeps it for the life of the process: the windows it
// creates register callbacks with the toolkit that must never point into unloaded code.
#include "platform/ui/view_module.h"

#include "platform/dynamic_library.h"

namespace platform::ui {

namespace {

CreateDialogViewFn viewFactory() {
    static const CreateDialogViewFn factory = []() -> CreateDialogViewFn {
        DynamicLibrary* module = DynamicLibrary::load(kViewModuleName).release();
        if (module == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<CreateDialogViewFn>(module->symbol(kCreateDialogViewSymbol));
    }();
    return factory;
}

}  // namespace

std::unique_ptr<DialogView> createPlatformView(void* parent, const DialogTemplate& dialogTemplate,
                                               ViewEvents& events) {
    const CreateDialogViewFn factory = viewFactory();
    if (factory == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<DialogView>(factory(parent, &dialogTemplate, &events));
}

}  // namespace platform::ui
