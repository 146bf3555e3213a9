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
    std::string error;  // why there is no factory
};

const ViewModule& viewModule() {
    static const ViewModule module = [] {
        ViewModule loaded;
        loaded.library = DynamicLibrary::load(kViewModuleName).release();
        if (loaded.library == nullptr) {
            loaded.error = "the view module did not load: " + DynamicLibrary::lastLoadError();
            return loaded;
        }
        loaded.factory =
            reinterpret_cast<CreateDialogViewFn>(loaded.library->symbol(kCreateDialogViewSymbol));
        if (loaded.factory == nullptr) {
            loaded.error = loaded.library->path() + " does not export " + kCreateDialogViewSymbol;
        }
        return loaded;
    }();
    return module;
}

}  // namespace

std::unique_ptr<DialogView> createPlatformView(void* parent, const DialogTemplate& dialogTemplate,
                                               ViewEvents& events, std::string& whyNot) {
    const ViewModule& module = viewModule();
    if (module.factory == nullptr) {
        whyNot = module.error;
        return nullptr;
    }
    std::unique_ptr<DialogView> view(module.factory(parent, &dialogTemplate, &events));
    if (!view) {
        whyNot = module.library->path() + " cannot show a window in the parent it was given";
    }
    return view;
}

}  // namespace platform::ui
