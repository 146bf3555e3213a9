// The configuration dialog in a real GTK window: keystrokes, list picks and clicks made
// through GTK reach the dialog's handlers, the refusal message is a real message box, and
// the window is drawn to artifacts/config-dialog.png in the build directory.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "config/dialog_template.h"
#include "config/in_place_dialog.h"
#include "dialog_gtk_display.h"
#include "platform/dynamic_library.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "temp_dir.h"

namespace {

constexpr const char* kCh1Message =
    "Channel 1 frequency contain invalid digits, Only numeric is allowed";

void PumpEvents() {
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
}

// The widget showing the control at template position `index`, found by the name the view
// gives it.
GtkWidget* WidgetAt(GtkWidget* root, size_t index) {
    const std::string name = "cds-control-" + std::to_string(index);
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr; child = child->next) {
        if (name == gtk_widget_get_name(GTK_WIDGET(child->data))) {
            found = GTK_WIDGET(child->data);
        }
    }
    g_list_free(children);
    return found;
}

GtkWidget* WidgetFor(CTCanInPlaceDialog& dialog, GtkWidget* root, int id) {
    return WidgetAt(root, dialog.control(id)->index());
}

GtkWidget* DialogRoot(GtkWidget* parent) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
    GtkWidget* root = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return root;
}

// One key stroke delivered as the display server delivers it: to the focused widget of the
// toplevel, through GTK's key handling and input method.
void PressKey(GtkWidget* widget, guint keyval) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint keyCount = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                      &keyCount);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        if (keyCount > 0) {
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            event->key.group = static_cast<guint8>(keys[0].group);
        }
        gdk_event_set_device(event, keyboard);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

// Answers the next message box with OK, from inside its own modal loop, keeping its text.
class MessageBoxAnswerer {
  public:
    MessageBoxAnswerer() { m_source = g_idle_add(&MessageBoxAnswerer::Answer, this); }
    ~MessageBoxAnswerer() {
        if (m_source != 0) {
            g_source_remove(m_source);
        }
    }
    const std::vector<std::string>& Seen() const { return m_seen; }

  private:
    static gboolean Answer(gpointer data) {
        auto* self = static_cast<MessageBoxAnswerer*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
            GtkWidget* window = GTK_WIDGET(item->data);
            if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(window)) {
                gchar* text = nullptr;
                g_object_get(window, "text", &text, nullptr);
                self->m_seen.emplace_back(text != nullptr ? text : "");
                g_free(text);
                gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
            }
        }
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
    }

    guint m_source = 0;
    std::vector<std::string> m_seen;
};

class DialogGtkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!dialogtest::EnsureGtkDisplay()) {
            GTEST_SKIP() << "no display and no Xvfb to start one";
        }
        const std::string params = m_dir.write("params.csv",
                                               "Bus,Powertrain,500000\nBus,Chassis,500000\n"
                                               "Bus,Body,125000\nBus,Gr\xFCn,125000\n"
                                               "CAN ID,Bus,Name\n");
        ASSERT_TRUE(platform::writeProfileString("CANDataSource", "CSV File Path", params));
        ASSERT_TRUE(platform::writeProfileString("CANDataSource", "CAN Ch1 Sel", "0"));
        ASSERT_TRUE(platform::writeProfileString("CANDataSource", "Lap Trigger", "1"));
        ASSERT_TRUE(platform::writeProfileString("CANDataSource", "Lap Trigger ID", "0x100"));

        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_window), "CAN Data Source settings");
        m_parent = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_set_border_width(GTK_CONTAINER(m_window), 8);
        gtk_container_add(GTK_CONTAINER(m_window), m_parent);

        m_dialog.Settings().LoadSettings();
        const void* dialogTemplate =
            platform::findResource(platform::currentModule(),
                                   platform::ResourceType::DialogTemplate, IDD_CAN_IN_PLACE_DIALOG);
        ASSERT_TRUE(m_dialog.CreateFromTemplate(dialogTemplate, m_parent));
        ASSERT_TRUE(m_dialog.hasView()) << platform::DynamicLibrary::lastLoadError();
        m_root = DialogRoot(m_parent);
        ASSERT_NE(m_root, nullptr);
        gtk_widget_show_all(m_window);
        while (!gtk_widget_get_mapped(m_window)) {
            gtk_main_iteration();
        }
        PumpEvents();
    }

    void TearDown() override {
        m_dialog.destroyWindow();
        if (m_window != nullptr) {
            gtk_widget_destroy(m_window);
            PumpEvents();
        }
    }

    GtkWidget* Widget(int id) { return WidgetFor(m_dialog, m_root, id); }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile{"CDS_PROFILE", m_dir.file("profile.ini").c_str()};
    // The view module is looked for beside the plug-in, which lives in bin/.
    testsupport::ScopedEnv m_modulePath{"CDS_DRIVER_PATH", CDS_TEST_BIN_DIR};
    CTCanInPlaceDialog m_dialog;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_parent = nullptr;
    GtkWidget* m_root = nullptr;
};

TEST_F(DialogGtkTest, WidgetsShowTheDialogsState) {
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Widget(IDC_CH1_BIT_RATE))), "1000000");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Widget(IDC_LAP_TRIGGER_ID))), "0x100");
    EXPECT_TRUE(gtk_widget_get_sensitive(Widget(IDC_LAP_TRIGGER_ID)));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget(IDC_LAP_TRIGGER))));
    gchar* bus = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(Widget(IDC_CH1_BUS)));
    EXPECT_STREQ(bus, "Powertrain");
    g_free(bus);
    // A bus name that is not UTF-8 (Latin-1 here) is shown with a replacement character.
    GtkComboBox* ch2 = GTK_COMBO_BOX(Widget(IDC_CH2_BUS));
    gtk_combo_box_set_active(ch2, 2);
    gchar* latin1 = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(ch2));
    EXPECT_STREQ(latin1, "Gr\xEF\xBF\xBDn");
    g_free(latin1);
    EXPECT_EQ(m_dialog.controlAs<platform::ui::ComboBox>(IDC_CH2_BUS)->selectedText(), "Gr\xFCn");
    // The template's boxes are kept: the browse button sits right of its path box.
    GtkAllocation path{};
    GtkAllocation browse{};
    gtk_widget_get_allocation(Widget(IDC_CSV_FILE_PATH), &path);
    gtk_widget_get_allocation(Widget(IDC_BROWSE_CSV_FILE), &browse);
    EXPECT_GT(browse.x, path.x + path.width - 1);
    EXPECT_NEAR(browse.y, path.y, 2);
}

// Every control fits its template box at the dialog's font: a label or an entry that needs
// more than its box grows over its neighbour ("CAN 1 Frequency" under its entry, an entry
// over "Baud").
TEST_F(DialogGtkTest, EveryControlFitsItsTemplateBox) {
    const auto& controls = m_dialog.controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        GtkWidget* widget = WidgetAt(m_root, i);
        ASSERT_NE(widget, nullptr) << i;
        int boxWidth = 0;
        int boxHeight = 0;
        gtk_widget_get_size_request(widget, &boxWidth, &boxHeight);
        int needed = 0;
        int natural = 0;
        gtk_widget_get_preferred_width(widget, &needed, &natural);
        const std::string text(controls[i]->text());
        EXPECT_LE(needed, boxWidth) << "control " << i << " \"" << text << "\"";
        if (GTK_IS_LABEL(widget) || GTK_IS_CHECK_BUTTON(widget)) {
            EXPECT_LE(natural, boxWidth) << "control " << i << " \"" << text << "\"";
        }
    }
}

TEST_F(DialogGtkTest, KeystrokesPicksAndClicksThroughGtkReachTheHandlers) {
    GtkWidget* bitRate = Widget(IDC_CH1_BIT_RATE);
    gtk_widget_grab_focus(bitRate);
    gtk_editable_select_region(GTK_EDITABLE(bitRate), 0, -1);
    PressKey(bitRate, GDK_KEY_1);
    PressKey(bitRate, GDK_KEY_2);
    {
        MessageBoxAnswerer answerer;
        PressKey(bitRate, GDK_KEY_a);
        EXPECT_EQ(answerer.Seen(), std::vector<std::string>{kCh1Message});
    }
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(bitRate)), "12");
    EXPECT_EQ(m_dialog.controlAs<platform::ui::Edit>(IDC_CH1_BIT_RATE)->text(), "12");
    EXPECT_EQ(m_dialog.Settings().GetCh1BitRate(), 12);

    // Picking "PCAN" in the card list refills the card type list in the window.
    gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(IDC_CARD_FAMILY)), 1);
    EXPECT_EQ(m_dialog.Settings().GetCardFamily(), 1);
    GtkWidget* cardType = Widget(IDC_CARD_TYPE);
    gchar* type = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(cardType));
    EXPECT_STREQ(type, "PCAN-USB");
    g_free(type);
    EXPECT_EQ(
        gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(cardType)), nullptr),
        3);

    // Channel 2 takes "Chassis": channel 1's list no longer offers it.
    GtkWidget* ch2 = Widget(IDC_CH2_BUS);
    gtk_combo_box_set_active(GTK_COMBO_BOX(ch2), 0);
    EXPECT_EQ(m_dialog.controlAs<platform::ui::ComboBox>(IDC_CH2_BUS)->selectedText(), "Chassis");
    EXPECT_EQ(m_dialog.controlAs<platform::ui::ComboBox>(IDC_CH1_BUS)->items(),
              (std::vector<std::string>{"Powertrain", "Body", "Gr\xFCn", "(None)"}));

    gtk_button_clicked(GTK_BUTTON(Widget(IDC_LAP_TRIGGER)));
    EXPECT_EQ(m_dialog.Settings().GetLapTrigger(), 0);
    EXPECT_FALSE(gtk_widget_get_sensitive(Widget(IDC_LAP_TRIGGER_ID)));
    gtk_button_clicked(GTK_BUTTON(Widget(IDC_LAP_TRIGGER)));
    EXPECT_TRUE(gtk_widget_get_sensitive(Widget(IDC_LAP_TRIGGER_ID)));

    m_dialog.sendCommand(platform::ui::kIdOk);
    EXPECT_EQ(platform::getProfileString("CANDataSource", "CAN 1 Frequency"), "12");
    EXPECT_EQ(platform::getProfileString("CANDataSource", "CAN Ch2 Sel"), "1");
    EXPECT_EQ(platform::getProfileString("CANDataSource", "Card Sel"), "1");

    PumpEvents();
    EXPECT_TRUE(dialogtest::SaveWindowPng(
        m_window, std::string(CDS_TEST_ARTIFACT_DIR) + "/config-dialog.png"));
}

TEST_F(DialogGtkTest, ClosingTheParentWindowTakesTheDialogWindowWithIt) {
    gtk_widget_destroy(m_window);
    m_window = nullptr;
    PumpEvents();
    EXPECT_FALSE(m_dialog.isWindow());
    EXPECT_FALSE(m_dialog.hasView());
    m_dialog.sendCommand(platform::ui::kIdOk);
    EXPECT_EQ(platform::getProfileString("CANDataSource", "CAN 1 Frequency"), "");
}

// A host that hands over a parent wants a window in it: an empty pane would hide the failure.
TEST(DialogGtkFallbackTest, ParentThatCannotHoldAViewIsRefused) {
    if (!dialogtest::EnsureGtkDisplay()) {
        GTEST_SKIP() << "no display and no Xvfb to start one";
    }
    testsupport::TempDir dir;
    testsupport::ScopedEnv profile("CDS_PROFILE", dir.file("profile.ini").c_str());
    testsupport::ScopedEnv modulePath("CDS_DRIVER_PATH", CDS_TEST_BIN_DIR);
    GtkWidget* label = gtk_label_new("not a container");
    g_object_ref_sink(label);
    CTCanInPlaceDialog dialog;
    const void* dialogTemplate = platform::findResource(
        platform::currentModule(), platform::ResourceType::DialogTemplate, IDD_CAN_IN_PLACE_DIALOG);
    EXPECT_FALSE(dialog.CreateFromTemplate(dialogTemplate, label));
    EXPECT_FALSE(dialog.isWindow());
    EXPECT_FALSE(dialog.hasView());
    EXPECT_NE(dialog.creationError().find("cannot show a window in the parent"), std::string::npos)
        << dialog.creationError();
    g_object_unref(label);
}

}  // namespace
