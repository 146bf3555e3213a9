// The dialog's Win32 view: the module's own DIALOGEX resource made a child of the host's
// window, its control notifications turned into the view events the headless dialog
// handles, message boxes and the file-open dialog through the system's calls.
#include <windows.h>

#include <commdlg.h>

#include <string>
#include <vector>

#include "platform/ui/view_module.h"

namespace platform::ui {

namespace {

HMODULE ownModule() {
    HMODULE module = nullptr;
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&ownModule), &module);
    return module;
}

std::string windowText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    std::vector<char> buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    const int copied = GetWindowTextA(window, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), copied > 0 ? static_cast<size_t>(copied) : 0);
}

// "CSV Files (*.csv)|*.csv||" becomes the system's list of NUL-separated strings.
std::string systemFilter(const std::string& filter) {
    std::string converted = filter;
    for (char& c : converted) {
        if (c == '|') {
            c = '\0';
        }
    }
    converted.push_back('\0');
    return converted;
}

class Win32View final : public DialogView {
  public:
    Win32View(const DialogTemplate& dialogTemplate, ViewEvents& events)
        : m_template(dialogTemplate), m_events(events), m_shown(dialogTemplate.controls.size()) {}

    ~Win32View() override {
        if (m_window != nullptr) {
            m_closing = true;
            DestroyWindow(m_window);
        }
    }

    // Empty when the window is made; otherwise why not.
    std::string create(HWND parent) {
        HMODULE module = ownModule();
        HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(m_template.nativeResourceId),
                                       MAKEINTRESOURCEA(5));  // RT_DIALOG
        HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
        const void* dialog = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (dialog == nullptr) {
            return "dialog resource " + std::to_string(m_template.nativeResourceId) +
                   " not found in the module (error " + std::to_string(GetLastError()) + ")";
        }
        m_window =
            CreateDialogIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(dialog), parent,
                                       &Win32View::dialogProc, reinterpret_cast<LPARAM>(this));
        if (m_window == nullptr) {
            return "the system made no dialog window (error " + std::to_string(GetLastError()) +
                   ")";
        }
        ShowWindow(m_window, SW_SHOW);
        return {};
    }

    void update(size_t controlIndex, const ControlState& state) override {
        if (controlIndex >= m_template.controls.size() || m_window == nullptr) {
            return;
        }
        const ControlTemplate& control = m_template.controls[controlIndex];
        HWND item = control.id != kNoId ? GetDlgItem(m_window, control.id) : nullptr;
        if (item == nullptr) {
            return;
        }
        // The system sends change notifications for what the program sets as well: those
        // are not the user's and must not reach the dialog.
        m_updating = true;
        ControlState& shown = m_shown[controlIndex];
        if (control.controlClass == ControlClass::ComboBox) {
            if (state.items != shown.items) {
                SendMessageA(item, CB_RESETCONTENT, 0, 0);
                for (const std::string& entry : state.items) {
                    SendMessageA(item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
                }
            }
            SendMessageA(item, CB_SETCURSEL, static_cast<WPARAM>(state.selection), 0);
        } else if ((control.style & kStyleAutoCheckBox) != 0) {
            SendMessageA(item, BM_SETCHECK, state.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        } else if (windowText(item) != state.text) {
            SetWindowTextA(item, state.text.c_str());
        }
        EnableWindow(item, state.enabled ? TRUE : FALSE);
        shown = state;
        m_updating = false;
    }

    void showMessage(const std::string& text) override {
        MessageBoxA(m_window, text.c_str(), "CAN Data Source", MB_OK | MB_ICONEXCLAMATION);
    }

    std::optional<std::string> chooseFileToOpen(const FileOpenRequest& request) override {
        const std::string filter = systemFilter(request.filter);
        std::vector<char> file(32768, '\0');
        OPENFILENAMEA dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = m_window;
        dialog.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrTitle = request.title.empty() ? nullptr : request.title.c_str();
        dialog.lpstrDefExt =
            request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
        dialog.Flags = OFN_NOCHANGEDIR |
                       ((request.flags & kFileMustExist) != 0 ? OFN_FILEMUSTEXIST : 0) |
                       ((request.flags & kHideReadOnly) != 0 ? OFN_HIDEREADONLY : 0);
        if (GetOpenFileNameA(&dialog) == 0) {
            return std::nullopt;
        }
        return std::string(file.data());
    }

  private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrA(window, DWLP_USER, lParam);
            reinterpret_cast<Win32View*>(lParam)->m_window = window;
            return TRUE;
        }
        auto* view = reinterpret_cast<Win32View*>(GetWindowLongPtrA(window, DWLP_USER));
        if (view == nullptr) {
            return FALSE;
        }
        if (message == WM_COMMAND) {
            view->command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        }
        if (message == WM_DESTROY) {
            SetWindowLongPtrA(window, DWLP_USER, 0);
            view->m_window = nullptr;
            if (!view->m_closing) {
                view->m_events.viewDestroyed();
            }
        }
        return FALSE;
    }

    // The position of the control with `id`; the template has no other control of it.
    std::optional<size_t> indexOf(int id) const {
        for (size_t i = 0; i < m_template.controls.size(); ++i) {
            if (m_template.controls[i].id == id && id != kNoId) {
                return i;
            }
        }
        return std::nullopt;
    }

    void command(int id, int code, HWND item) {
        const std::optional<size_t> index = indexOf(id);
        if (m_updating || !index || item == nullptr) {
            return;
        }
        const ControlTemplate& control = m_template.controls[*index];
        if (control.controlClass == ControlClass::Edit && code == EN_CHANGE) {
            m_events.userEditedText(*index, windowText(item));
        } else if (control.controlClass == ControlClass::ComboBox && code == CBN_SELCHANGE) {
            const LRESULT selection = SendMessageA(item, CB_GETCURSEL, 0, 0);
            m_events.userSelected(*index, selection == CB_ERR ? -1 : static_cast<int>(selection));
        } else if (control.controlClass == ControlClass::Button && code == BN_CLICKED) {
            m_events.userClicked(*index, SendMessageA(item, BM_GETCHECK, 0, 0) == BST_CHECKED);
        }
    }

    const DialogTemplate& m_template;
    ViewEvents& m_events;
    std::vector<ControlState> m_shown;  // what the window shows, per control
    HWND m_window = nullptr;
    bool m_updating = false;
    bool m_closing = false;
};

}  // namespace

std::unique_ptr<DialogView> createPlatformView(void* parent, const DialogTemplate& dialogTemplate,
                                               ViewEvents& events, std::string& whyNot) {
    if (dialogTemplate.nativeResourceId == 0) {
        whyNot = "the template has no dialog resource";
        return nullptr;
    }
    if (!IsWindow(static_cast<HWND>(parent))) {
        whyNot = "the parent is not a window";
        return nullptr;
    }
    auto view = std::make_unique<Win32View>(dialogTemplate, events);
    whyNot = view->create(static_cast<HWND>(parent));
    if (!whyNot.empty()) {
        return nullptr;
    }
    return view;
}

}  // namespace platform::ui
