// A dialog window built from a template: its control objects, command routing by control
// identifier and notification, data exchange, message boxes and the file-open dialog.
//
// Without a parent (or where no view module can show one) the window is headless: the
// controls hold everything a user would see, and tests or hosts without a display drive
// them (user_actions.h). With a parent, a view module mirrors the window in a real one and
// reports the user's actions back to the same handlers.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/view.h"

namespace platform::ui {

// The commands a dialog's owner sends besides its controls' notifications.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

class Dialog : private ControlOwner, private ViewEvents {
  public:
    Dialog() = default;
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the window from `templateResource` (a DialogTemplate found among a module's
    // resources) as a child of `parent` (the container a view module understands; null for
    // a headless window), exchanges data towards the controls, then runs onInitDialog. An
    // existing window is destroyed first. False, with no window, when the resource is not a
    // dialog template, a parent was given but no view could be made in it, or data exchange
    // finds a control missing; creationError() then says which.
    bool create(const void* templateResource, void* parent);
    // Why the last create failed; empty after a success.
    const std::string& creationError() const { return m_creationError; }
    void destroyWindow();
    bool isWindow() const { return m_template != nullptr; }
    bool hasView() const { return m_view != nullptr; }

    // Sends a command as the window's owner does: kIdOk and kIdCancel run onOK and
    // onCancel; a control identifier with a notification runs that control's handler.
    // Virtual so that a host holding the dialog across a module boundary reaches the
    // dialog's own module through the object, never through a symbol.
    virtual void sendCommand(int id, Notification code = Notification::Clicked);

    // Data exchange between the controls and the dialog's values. False when a control
    // named by doDataExchange is missing or of another class.
    bool updateData(bool saveAndValidate);

    // The control with identifier `id`, or null (also while no window exists).
    Control* control(int id) const;
    template <class T>
    T* controlAs(int id) const {
        return dynamic_cast<T*>(control(id));
    }
    // Every control, in template order.
    const std::vector<std::unique_ptr<Control>>& controls() const { return m_controls; }
    const DialogTemplate* dialogTemplate() const { return m_template; }

    // Where message boxes and file-open dialogs go. Null (the default) means the view's
    // real dialogs, or, headless, the standard error stream and a cancelled file dialog.
    // The sink must outlive its use by this dialog.
    void setMessageSink(MessageSink* sink) { m_messageSink = sink; }
    void setFileOpenSink(FileOpenSink* sink) { m_fileOpenSink = sink; }

  protected:
    // Runs once the controls are filled. Returns true to let the default focus be.
    virtual bool onInitDialog();
    virtual void doDataExchange(DataExchange& exchange);
    // Base: data exchange back from the controls.
    virtual void onOK();
    virtual void onCancel() {}

    // Routes notification `code` of control `id` to `handler` (the dialog's message map).
    void onCommand(int id, Notification code, std::function<void()> handler);

    void messageBox(const std::string& text);
    std::optional<std::string> chooseFileToOpen(const FileOpenRequest& request);

  private:
    friend class DataExchange;

    // ControlOwner
    void controlNotified(int id, Notification code) override;
    void controlChanged(const Control& control) override;
    // ViewEvents
    void userEditedText(size_t controlIndex, const std::string& text) override;
    void userSelected(size_t controlIndex, int itemIndex) override;
    void userClicked(size_t controlIndex, bool checked) override;
    void viewDestroyed() override;

    void buildControls(const DialogTemplate& dialogTemplate);
    void route(int id, Notification code);
    Control* enabledControlAt(size_t controlIndex) const;
    // Called by DataExchange: clears `*slot` when the window goes.
    void attach(const void* slot, std::function<void()> detach);

    const DialogTemplate* m_template = nullptr;
    std::vector<std::unique_ptr<Control>> m_controls;
    std::map<int, Control*> m_controlsById;
    std::map<const void*, std::function<void()>> m_attached;
    std::map<std::pair<int, Notification>, std::function<void()>> m_handlers;
    std::unique_ptr<DialogView> m_view;
    std::string m_creationError;
    MessageSink* m_messageSink = nullptr;
    FileOpenSink* m_fileOpenSink = nullptr;

    // Notifications raised while a handler runs wait here and follow it in order.
    std::deque<std::pair<int, Notification>> m_pending;
    bool m_dispatching = false;
};

}  // namespace platform::ui
