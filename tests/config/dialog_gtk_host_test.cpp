// `cds-host config gui` end to end: the real plug-in loaded by path, its dialog built in the
// host's window through CreateConfigDialog, an edit made in the window, and OK saving it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "dialog_gtk_display.h"
#include "platform/profile.h"
#include "plugin_host/config_gui.h"
#include "temp_dir.h"

namespace {

GtkWidget* FindWidget(GtkWidget* widget, const std::string& name, const char* label) {
    if (name == gtk_widget_get_name(widget) ||
        (label != nullptr && GTK_IS_BUTTON(widget) &&
         g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)) {
        return widget;
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return nullptr;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = FindWidget(GTK_WIDGET(child->data), name, label);
    }
    g_list_free(children);
    return found;
}

// Acts as the user once the settings window is on screen: types a time-out, then OK.
struct UserAtTheWindow {
    std::string timeOut;
    bool acted = false;
    bool pictured = false;

    static gboolean Act(gpointer data) {
        auto* user = static_cast<UserAtTheWindow*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr && !user->acted; item = item->next) {
            GtkWidget* window = GTK_WIDGET(item->data);
            if (!gtk_widget_get_mapped(window) ||
                g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), "CAN Data Source settings") !=
                    0) {
                continue;
            }
            // Template position 15 is the time-out box.
            GtkWidget* timeOut = FindWidget(window, "cds-control-15", nullptr);
            GtkWidget* ok = FindWidget(window, "-", "_OK");
            if (timeOut == nullptr || ok == nullptr) {
                // Not the window expected: end the run rather than wait for ever.
                gtk_main_quit();
                g_list_free(windows);
                return G_SOURCE_REMOVE;
            }
            gtk_entry_set_text(GTK_ENTRY(timeOut), user->timeOut.c_str());
            user->pictured = dialogtest::SaveWindowPng(
                window, std::string(CDS_TEST_ARTIFACT_DIR) + "/config-gui.png");
            user->acted = true;
            gtk_button_clicked(GTK_BUTTON(ok));
        }
        g_list_free(windows);
        return user->acted ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};

TEST(DialogGtkHostTest, ConfigGuiShowsThePluginsDialogAndOkSavesTheEdit) {
    if (!dialogtest::EnsureGtkDisplay()) {
        GTEST_SKIP() << "no display and no Xvfb to start one";
    }
    testsupport::TempDir dir;
    testsupport::ScopedEnv profile("CDS_PROFILE", dir.file("profile.ini").c_str());
    UserAtTheWindow user{"4500"};
    const guint source = g_idle_add(&UserAtTheWindow::Act, &user);

    const int status = host::RunConfigGui(std::string(CDS_TEST_BIN_DIR) + "/CANDataSource.so");
    if (status != 0) {
        g_source_remove(source);
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(user.acted);
    EXPECT_TRUE(user.pictured);
    EXPECT_EQ(platform::getProfileString("CANDataSource", "Time Out Interval"), "4500");
    EXPECT_EQ(platform::getProfileString("CANDataSource", "CAN Ch1 Sel"), "-1");
}

TEST(DialogGtkHostTest, ConfigGuiReportsAPluginThatCannotBeLoaded) {
    if (!dialogtest::EnsureGtkDisplay()) {
        GTEST_SKIP() << "no display and no Xvfb to start one";
    }
    testsupport::TempDir dir;
    EXPECT_EQ(host::RunConfigGui(dir.file("absent.so")), 1);
}

}  // namespace
