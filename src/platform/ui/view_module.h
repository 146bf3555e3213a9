// The view module, loaded on demand from beside the module that holds this code, so that a
// process without a display or without GTK never loads it and keeps the headless form.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"

namespace platform::ui {

// Null when the module or its export is missing or it cannot show a view in `parent`;
// `whyNot` then says which.
std::unique_ptr<DialogView> createPlatformView(void* parent, const DialogTemplate& dialogTemplate,
                                               ViewEvents& events, std::string& whyNot);

}  // namespace platform::ui
