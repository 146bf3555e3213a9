// Data exchange between a dialog's controls and its values (the dialog's doDataExchange):
// text values copied to or from edit boxes, and control objects attached to the window's
// controls for as long as the window exists.
#pragma once

#include <functional>
#include <string>

namespace platform::ui {

class Control;
class Dialog;

class DataExchange {
  public:
    DataExchange(Dialog& dialog, bool saveAndValidate)
        : m_dialog(dialog), m_saving(saveAndValidate) {}

    // True when values are taken from the controls, false when the controls are filled.
    bool isSaving() const { return m_saving; }
    bool failed() const { return m_failed; }

    // After a failure every further step is skipped, so the exchange never acts on a window
    // it could not fully attach.
    void text(int id, std::string& value);

    // Points `attached` at control `id`; it is cleared again when the window goes.
    template <class T>
    void control(int id, T*& attached) {
        if (m_failed) {
            return;
        }
        attached = dynamic_cast<T*>(find(id));
        if (attached == nullptr) {
            m_failed = true;
            return;
        }
        attach(&attached, [&attached] { attached = nullptr; });
    }

  private:
    Control* find(int id);
    void attach(const void* slot, std::function<void()> detach);

    Dialog& m_dialog;
    bool m_saving;
    bool m_failed = false;
};

}  // namespace platform::ui
