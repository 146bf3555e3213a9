// Dialog windows: building the controls from a template, routing notifications to the
// handlers, and passing state to and user actions from a view.
#include "platform/ui/dialog.h"

#include <cstdio>

#include "platform/ui/view_module.h"

namespace platform::ui {

namespace {

// A handler that sets its own control's text is run again by that change, as a native
// window runs it; each such run shortens the text, so chains end. The bound only stops a
// handler that never settles from hanging the window.
constexpr size_t kMaxChainedNotifications = 65536;

std::unique_ptr<Control> makeControl(ControlOwner& owner, const ControlTemplate& layout,
                                     size_t index) {
    switch (layout.controlClass) {
        case ControlClass::Edit:
            return std::make_unique<Edit>(owner, layout, index);
        case ControlClass::ComboBox:
            return std::make_unique<ComboBox>(owner, layout, index);
        case ControlClass::Button:
            if ((layout.style & kStyleAutoCheckBox) != 0) {
                return std::make_unique<CheckBox>(owner, layout, index);
            }
            return std::make_unique<Button>(owner, layout, index);
        case ControlClass::Static:
            break;
    }
    return std::make_unique<Control>(owner, layout, index);
}

}  // namespace

Dialog::~Dialog() {
    // The attached control pointers are members of the derived dialog, gone by now.
    m_attached.clear();
    destroyWindow();
}

bool Dialog::create(const void* templateResource, void* parent) {
    destroyWindow();
    m_creationError.clear();
    const auto* dialogTemplate = static_cast<const DialogTemplate*>(templateResource);
    if (dialogTemplate == nullptr || dialogTemplate->version != kTemplateVersion ||
        dialogTemplate->signature != kTemplateSignature) {
        m_creationError = "the resource is not a dialog template";
        return false;
    }
    m_template = dialogTemplate;
    buildControls(*dialogTemplate);
    // A parent asks for a real window: without one the host would embed an empty pane, so
    // the creation fails instead of going on headless.
    if (parent != nullptr) {
        m_view = createPlatformView(parent, *dialogTemplate, *this, m_creationError);
        if (!m_view) {
            destroyWindow();
            return false;
        }
    }
    for (const auto& shown : m_controls) {
        controlChanged(*shown);
    }
    // The base initialization: controls attached and filled before the dialog's own.
    if (!updateData(false)) {
        destroyWindow();
        m_creationError = "a control the dialog exchanges data with is missing from the template";
        return false;
    }
    onInitDialog();
    return true;
}

void Dialog::destroyWindow() {
    for (auto& [slot, detach] : m_attached) {
        detach();
    }
    m_attached.clear();
    m_pending.clear();
    m_view.reset();
    m_controlsById.clear();
    m_controls.clear();
    m_template = nullptr;
}

void Dialog::buildControls(const DialogTemplate& dialogTemplate) {
    for (const ControlTemplate& layout : dialogTemplate.controls) {
        auto made = makeControl(*this, layout, m_controls.size());
        if (layout.id != kNoId) {
            m_controlsById.try_emplace(layout.id, made.get());
        }
        m_controls.push_back(std::move(made));
    }
}

Control* Dialog::control(int id) const {
    const auto found = m_controlsById.find(id);
    return found == m_controlsById.end() ? nullptr : found->second;
}

bool Dialog::updateData(bool saveAndValidate) {
    if (!isWindow()) {
        return false;
    }
    DataExchange exchange(*this, saveAndValidate);
    doDataExchange(exchange);
    return !exchange.failed();
}

bool Dialog::onInitDialog() {
    return true;
}

void Dialog::doDataExchange(DataExchange&) {}

void Dialog::onOK() {
    updateData(true);
}

void Dialog::onCommand(int id, Notification code, std::function<void()> handler) {
    m_handlers[{id, code}] = std::move(handler);
}

void Dialog::sendCommand(int id, Notification code) {
    controlNotified(id, code);
}

void Dialog::controlNotified(int id, Notification code) {
    // Commands reach a window, so without one there is nothing to run them on.
    if (!isWindow()) {
        return;
    }
    m_pending.emplace_back(id, code);
    if (m_dispatching) {
        return;
    }
    // Cleared on every way out, so a throwing handler does not silence the window.
    struct DispatchScope {
        Dialog& dialog;
        explicit DispatchScope(Dialog& d) : dialog(d) { dialog.m_dispatching = true; }
        ~DispatchScope() {
            dialog.m_dispatching = false;
            dialog.m_pending.clear();
        }
    } scope(*this);
    for (size_t delivered = 0; !m_pending.empty() && delivered < kMaxChainedNotifications;
         ++delivered) {
        const auto [nextId, nextCode] = m_pending.front();
        m_pending.pop_front();
        route(nextId, nextCode);
    }
}

void Dialog::route(int id, Notification code) {
    const auto found = m_handlers.find({id, code});
    if (found != m_handlers.end()) {
        found->second();
    } else if (id == kIdOk && code == Notification::Clicked) {
        onOK();
    } else if (id == kIdCancel && code == Notification::Clicked) {
        onCancel();
    }
}

void Dialog::controlChanged(const Control& changed) {
    if (m_view) {
        m_view->update(changed.index(), changed.state());
    }
}

Control* Dialog::enabledControlAt(size_t controlIndex) const {
    if (controlIndex >= m_controls.size() || !m_controls[controlIndex]->isEnabled()) {
        return nullptr;
    }
    return m_controls[controlIndex].get();
}

void Dialog::userEditedText(size_t controlIndex, const std::string& text) {
    if (auto* edit = dynamic_cast<Edit*>(enabledControlAt(controlIndex))) {
        edit->setText(text);
    }
}

void Dialog::userSelected(size_t controlIndex, int itemIndex) {
    // A user always picks an entry; "nothing" is not on offer in a list.
    auto* combo = dynamic_cast<ComboBox*>(enabledControlAt(controlIndex));
    if (combo != nullptr && itemIndex >= 0 && itemIndex < combo->count()) {
        combo->selectByUser(itemIndex);
    }
}

void Dialog::userClicked(size_t controlIndex, bool checked) {
    Control* clicked = enabledControlAt(controlIndex);
    if (auto* checkBox = dynamic_cast<CheckBox*>(clicked)) {
        if (checkBox->isChecked() != checked) {
            checkBox->click();
        }
    } else if (auto* button = dynamic_cast<Button*>(clicked)) {
        button->click();
    }
}

void Dialog::viewDestroyed() {
    // The window goes with its parent, as a child window does. The view has already let go
    // of its widgets, so deleting it here touches none of them.
    destroyWindow();
}

void Dialog::messageBox(const std::string& text) {
    if (m_messageSink != nullptr) {
        m_messageSink->showMessage(text);
    } else if (m_view) {
        m_view->showMessage(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

std::optional<std::string> Dialog::chooseFileToOpen(const FileOpenRequest& request) {
    if (m_fileOpenSink != nullptr) {
        return m_fileOpenSink->chooseFileToOpen(request);
    }
    if (m_view) {
        return m_view->chooseFileToOpen(request);
    }
    return std::nullopt;
}

void Dialog::attach(const void* slot, std::function<void()> detach) {
    m_attached[slot] = std::move(detach);
}

void DataExchange::text(int id, std::string& value) {
    if (m_failed) {
        return;
    }
    Control* bound = find(id);
    if (bound == nullptr) {
        m_failed = true;
    } else if (m_saving) {
        value = bound->text();
    } else {
        bound->setText(value);
    }
}

Control* DataExchange::find(int id) {
    return m_dialog.control(id);
}

void DataExchange::attach(const void* slot, std::function<void()> detach) {
    m_dialog.attach(slot, std::move(detach));
}

}  // namespace platform::ui
