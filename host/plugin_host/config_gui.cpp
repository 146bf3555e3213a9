// The settings window of the reference host: a top-level GTK window whose content area is
// the parent the data source's CreateConfigDialog builds its dialog in, above OK and
// Cancel buttons.
#include "plugin_host/config_gui.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "commands/commands.h"
#include "config/in_place_dialog.h"
#include "plugin_host/plugin_loader.h"

namespace host {

namespace {

constexpr const char* kWindowTitle = "CAN Data Source settings";
constexpr int kBorderPixels = 8;

struct GuiRun {
    platform::ui::Dialog* dialog = nullptr;
    bool confirmed = false;
};

void onOk(GtkButton*, GuiRun* run) {
    // Only virtual calls cross into the plug-in: its code is reached through the object.
    run->dialog->sendCommand(platform::ui::kIdOk);
    run->confirmed = true;
    gtk_main_quit();
}

void onCancel(GtkButton*, GuiRun*) {
    gtk_main_quit();
}

gboolean onDelete(GtkWidget*, GdkEvent*, GuiRun*) {
    gtk_main_quit();
    // The window stays until the data source has let go of the dialog inside it.
    return TRUE;
}

GtkWidget* addButton(GtkWidget* box, const char* label, GCallback handler, GuiRun* run) {
    GtkWidget* button = gtk_button_new_with_mnemonic(label);
    g_signal_connect(button, "clicked", handler, run);
    gtk_container_add(GTK_CONTAINER(box), button);
    return button;
}

// The window: the dialog's parent container on top, the buttons below it.
GtkWidget* buildWindow(GuiRun& run, GtkWidget*& content) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(window), kBorderPixels);
    g_signal_connect(window, "delete-event", G_CALLBACK(&onDelete), &run);

    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, kBorderPixels);
    gtk_container_add(GTK_CONTAINER(window), layout);
    content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(layout), content, TRUE, TRUE, 0);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), kBorderPixels);
    gtk_box_pack_end(GTK_BOX(layout), buttons, FALSE, FALSE, 0);
    addButton(buttons, "_Cancel", G_CALLBACK(&onCancel), &run);
    GtkWidget* ok = addButton(buttons, "_OK", G_CALLBACK(&onOk), &run);
    gtk_widget_set_can_default(ok, TRUE);
    gtk_widget_grab_default(ok);
    return window;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "cds-host config gui: %s\n", message.c_str());
    return kExitFailure;
}

}  // namespace

int RunConfigGui(const std::string& pluginPath) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open a display (is DISPLAY set?)");
    }
    std::unique_ptr<DataSource> source;
    try {
        source = PluginLibrary::load(pluginPath)->createDataSource();
    } catch (const PluginError& error) {
        return fail(error.what());
    }

    GuiRun run;
    GtkWidget* content = nullptr;
    GtkWidget* window = buildWindow(run, content);
    CTCanInPlaceDialog* pDialog = nullptr;
    const int32_t created = (*source)->CreateConfigDialog(content, &pDialog);
    if (created == 0 || pDialog == nullptr) {
        // Why, as the data source also logs it (its window module missing beside it, say).
        const std::string why = pDialog != nullptr ? pDialog->creationError() : std::string();
        source.reset();
        gtk_widget_destroy(window);
        return fail("the data source could not create its settings dialog" +
                    (why.empty() ? std::string() : ": " + why));
    }
    run.dialog = static_cast<platform::ui::Dialog*>(pDialog);

    gtk_widget_show_all(window);
    gtk_main();

    // The dialog and its widgets go with the data source, before their window.
    source.reset();
    gtk_widget_destroy(window);
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
    std::printf(run.confirmed ? "Settings saved.\n" : "Cancelled; settings not saved.\n");
    return kExitOk;
}

}  // namespace host
