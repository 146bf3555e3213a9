// The settings dialog in a real Win32 window, a child of a host window, driven the way a
// user's typing, picking and clicking reach it: through the controls' own messages and
// notifications. Leaves a picture of the window in the artifacts folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "dialog_fixture.h"

namespace {

class DialogWin32Test : public dialogtest::DialogFixture {
  protected:
    void SetUp() override {
        m_host = CreateWindowExA(0, "STATIC", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 720,
                                 300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override { DestroyWindow(m_host); }

    // Creates the dialog inside the host window and finds its window.
    void OpenInHost() {
        m_dialog.Settings().LoadSettings();
        m_dialog.setMessageSink(&m_messages);
        m_dialog.setFileOpenSink(&m_files);
        ASSERT_TRUE(m_dialog.CreateFromTemplate(dialogtest::CanDialogTemplate(), m_host));
        m_window = FindWindowExA(m_host, nullptr, MAKEINTATOM(32770), nullptr);
        ASSERT_NE(m_window, nullptr) << "no dialog window inside the host";
    }

    HWND Item(int id) const { return GetDlgItem(m_window, id); }

    std::string WindowText(int id) const {
        char text[512] = {};
        GetWindowTextA(Item(id), text, sizeof text);
        return text;
    }

    std::vector<std::string> ShownItems(int id) const {
        std::vector<std::string> items;
        const LRESULT count = SendMessageA(Item(id), CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[256] = {};
            SendMessageA(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(text));
            items.emplace_back(text);
        }
        return items;
    }

    // A user's pick: the list changes its selection and tells its dialog.
    void Pick(int id, int position) {
        SendMessageA(Item(id), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
        SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Item(id)));
    }

    // Copies the host window's inside, dialog included, from the screen into a bitmap file (BMP:
    // what the system's own calls give). Asking the window to print itself would draw the host
    // window alone, without the dialog inside it.
    void SavePicture(const std::string& path) {
        RedrawWindow(m_host, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        RECT area{};
        GetClientRect(m_host, &area);
        POINT origin{0, 0};
        ClientToScreen(m_host, &origin);
        const int width = area.right;
        const int height = area.bottom;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + imageBytes;
        info.bmiHeader.biSizeImage = imageBytes;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&file), sizeof file);
        out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
        out.write(static_cast<const char*>(bits), imageBytes);
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }

    HWND m_host = nullptr;
    HWND m_window = nullptr;
};

TEST_F(DialogWin32Test, IsAChildOfTheHostWindowShowingTheSettings) {
    UseBuses({"Powertrain", "Chassis"});
    SetProfile("CAN 1 Frequency", "500000");
    OpenInHost();
    EXPECT_EQ(GetParent(m_window), m_host);
    EXPECT_NE(GetWindowLongA(m_window, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(WindowText(IDC_CH1_BIT_RATE), "500000");
    EXPECT_EQ(ShownItems(IDC_CARD_FAMILY), (std::vector<std::string>{"Vector", "PCAN"}));
    EXPECT_EQ(ShownItems(IDC_CH1_BUS), Items(IDC_CH1_BUS));
}

// Every label, and the check box's text beside its box, fits on one line at the dialog's
// font: a static control wraps what is too wide and clips the second line ("Select CSV
// file" showed as "Select CSV").
TEST_F(DialogWin32Test, EveryLabelFitsItsControlAtTheDialogsFont) {
    OpenInHost();
    const auto& controls = m_dialog.controls();
    size_t index = 0;
    for (HWND item = GetWindow(m_window, GW_CHILD); item != nullptr;
         item = GetWindow(item, GW_HWNDNEXT), ++index) {
        ASSERT_LT(index, controls.size());
        const platform::ui::ControlTemplate& layout = controls[index]->layout();
        const bool checkBox = (layout.style & platform::ui::kStyleAutoCheckBox) != 0;
        if (layout.controlClass != platform::ui::ControlClass::Static && !checkBox) {
            continue;
        }
        const std::string text(layout.text);
        HDC dc = GetDC(item);
        const HGDIOBJ previous =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(item, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, previous);
        ReleaseDC(item, dc);
        RECT client{};
        GetClientRect(item, &client);
        // A check box draws its box and a gap before the text.
        const int room =
            client.right -
            (checkBox ? GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) * 2 : 0);
        EXPECT_LE(extent.cx, room) << "\"" << text << "\"";
        EXPECT_LE(extent.cy, client.bottom) << "\"" << text << "\"";
    }
    EXPECT_EQ(index, controls.size());
}

TEST_F(DialogWin32Test, TypingPickingAndClickingReachTheDialog) {
    UseBuses({"Powertrain", "Chassis"});
    OpenInHost();

    SetWindowTextA(Item(IDC_CH2_BIT_RATE), "250000");  // what typing leaves, EN_CHANGE included
    EXPECT_EQ(Text(IDC_CH2_BIT_RATE), "250000");

    Pick(IDC_CARD_FAMILY, 1);
    EXPECT_EQ(Selected(IDC_CARD_FAMILY), "PCAN");
    EXPECT_EQ(ShownItems(IDC_CARD_TYPE), Items(IDC_CARD_TYPE)) << "the new card types are shown";

    const bool wasChecked =
        m_dialog.controlAs<platform::ui::CheckBox>(IDC_LAP_TRIGGER)->isChecked();
    SendMessageA(Item(IDC_LAP_TRIGGER), BM_CLICK, 0, 0);
    EXPECT_NE(m_dialog.controlAs<platform::ui::CheckBox>(IDC_LAP_TRIGGER)->isChecked(), wasChecked);
    EXPECT_EQ(IsWindowEnabled(Item(IDC_LAP_TRIGGER_ID)) != 0, !wasChecked);

    const std::string chosen = WriteBusFile("other.csv", {"Body"});
    m_files.willChoose(chosen);
    SendMessageA(Item(IDC_BROWSE_CSV_FILE), BM_CLICK, 0, 0);
    EXPECT_EQ(WindowText(IDC_CSV_FILE_PATH), chosen);
    EXPECT_EQ(ShownItems(IDC_CH1_BUS), Items(IDC_CH1_BUS));

    std::filesystem::create_directories(CDS_TEST_ARTIFACT_DIR);
    SavePicture(std::string(CDS_TEST_ARTIFACT_DIR) + "/config-dialog-win32.bmp");
}

}  // namespace
