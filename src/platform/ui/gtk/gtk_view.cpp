// The GTK view: builds the widgets, keeps them in step with the dialog and reports the
// user's actions.
#include "gtk_view.h"

#include <algorithm>
#include <exception>

#include "dialog_units.h"
#include "gtk_prompts.h"

namespace platform::ui::gtkview {

namespace {

// A combo box's template height includes its drop-down list; the closed box is as tall as
// an edit box.
constexpr int kComboFieldHeightUnits = 12;

// Widgets are drawn in the dialog font and stripped of the theme's padding so that they fit
// the boxes the template gives them. Scoped to the dialog's root by name.
constexpr char kStyleSheetFormat[] =
    "#%s, #%s * { font-family: Sans; font-size: %dpt; }\n"
    "#%s entry { min-height: 0; padding: 0 3px; }\n"
    "#%s button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
    "#%s check { min-width: 10px; min-height: 10px; margin: 0 4px 0 0; }\n"
    "#%s checkbutton { padding: 0; }\n";

// Once per screen: every dialog window on it shares the provider.
void installStyleSheet(GtkWidget* root, int pointSize) {
    constexpr const char* kInstalledKey = "cds-dialog-style";
    GdkScreen* screen = gtk_widget_get_screen(root);
    if (g_object_get_data(G_OBJECT(screen), kInstalledKey) != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(screen), kInstalledKey, GINT_TO_POINTER(1));
    const char* name = GtkDialogView::kRootName;
    gchar* css = g_strdup_printf(kStyleSheetFormat, name, name, pointSize, name, name, name, name);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    g_free(css);
}

// GTK shows UTF-8 only, while a parameter file or profile may hold other bytes (a bus name
// in Latin-1): those are shown with replacement characters, and the dialog keeps the
// original until the user edits the text.
std::string displayable(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return text;
    }
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string shown = valid;
    g_free(valid);
    return shown;
}

// The dialog's handlers must not unwind through the toolkit's C frames.
template <class Action>
void reportToDialog(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        g_warning("settings dialog: %s", error.what());
    } catch (...) {
        g_warning("settings dialog: unknown failure");
    }
}

}  // namespace

GtkDialogView::GtkDialogView(GtkContainer* parent, const DialogTemplate& dialogTemplate,
                             ViewEvents& events)
    : m_events(events) {
    m_root = gtk_fixed_new();
    gtk_widget_set_name(m_root, kRootName);
    installStyleSheet(m_root, dialogTemplate.fontPointSize);
    createWidgets(dialogTemplate);
    m_rootDestroyHandler =
        g_signal_connect(m_root, "destroy", G_CALLBACK(&GtkDialogView::onRootDestroyed), this);
    gtk_container_add(parent, m_root);
    gtk_widget_show_all(m_root);
}

GtkDialogView::~GtkDialogView() {
    if (m_root != nullptr) {
        disconnectAll();
        gtk_widget_destroy(m_root);
    }
}

void GtkDialogView::createWidgets(const DialogTemplate& dialogTemplate) {
    PangoFontDescription* font = dialogFont(dialogTemplate);
    const DialogUnits units = measureDialogUnits(m_root, font);
    pango_font_description_free(font);
    gtk_widget_set_size_request(m_root, units.toPixelsX(dialogTemplate.cx),
                                units.toPixelsY(dialogTemplate.cy));

    for (const ControlTemplate& layout : dialogTemplate.controls) {
        auto slot = std::make_unique<Slot>();
        slot->view = this;
        slot->index = m_slots.size();
        slot->layout = &layout;
        GtkWidget* widget = createWidget(*slot);
        gchar* name = g_strdup_printf("%s%zu", kControlNamePrefix, slot->index);
        gtk_widget_set_name(widget, name);
        g_free(name);
        const int heightUnits = layout.controlClass == ControlClass::ComboBox
                                    ? std::min(layout.cy, kComboFieldHeightUnits)
                                    : layout.cy;
        gtk_widget_set_size_request(widget, units.toPixelsX(layout.cx),
                                    units.toPixelsY(heightUnits));
        gtk_fixed_put(GTK_FIXED(m_root), widget, units.toPixelsX(layout.x),
                      units.toPixelsY(layout.y));
        slot->widget = widget;
        m_slots.push_back(std::move(slot));
    }
}

GtkWidget* GtkDialogView::createWidget(Slot& slot) {
    const ControlTemplate& layout = *slot.layout;
    const std::string text(layout.text);
    GtkWidget* widget = nullptr;
    switch (layout.controlClass) {
        case ControlClass::Edit:
            widget = gtk_entry_new();
            // An entry's own minimum (150 pixels unless told a width in characters) would
            // grow it past its template box, over the label to its right.
            gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
            slot.handler = g_signal_connect(widget, "changed", G_CALLBACK(&onEntryChanged), &slot);
            break;
        case ControlClass::ComboBox:
            widget = gtk_combo_box_text_new();
            slot.handler = g_signal_connect(widget, "changed", G_CALLBACK(&onComboChanged), &slot);
            break;
        case ControlClass::Button:
            if ((layout.style & kStyleAutoCheckBox) != 0) {
                widget = gtk_check_button_new_with_label(text.c_str());
                slot.handler = g_signal_connect(widget, "toggled", G_CALLBACK(&onToggled), &slot);
            } else {
                widget = gtk_button_new_with_label(text.c_str());
                slot.handler = g_signal_connect(widget, "clicked", G_CALLBACK(&onClicked), &slot);
            }
            break;
        case ControlClass::Static:
            widget = gtk_label_new(text.c_str());
            gtk_label_set_xalign(GTK_LABEL(widget), 0.0F);
            gtk_label_set_yalign(GTK_LABEL(widget), 0.0F);
            break;
    }
    return widget;
}

void GtkDialogView::disconnectAll() {
    for (const auto& slot : m_slots) {
        if (slot->handler != 0) {
            g_signal_handler_disconnect(slot->widget, slot->handler);
            slot->handler = 0;
        }
    }
    if (m_rootDestroyHandler != 0) {
        g_signal_handler_disconnect(m_root, m_rootDestroyHandler);
        m_rootDestroyHandler = 0;
    }
}

void GtkDialogView::update(size_t controlIndex, const ControlState& state) {
    if (m_root == nullptr || controlIndex >= m_slots.size()) {
        return;
    }
    Slot& slot = *m_slots[controlIndex];
    if (slot.handler != 0) {
        g_signal_handler_block(slot.widget, slot.handler);
    }
    applyState(slot, state);
    if (slot.handler != 0) {
        g_signal_handler_unblock(slot.widget, slot.handler);
    }
}

void GtkDialogView::applyState(Slot& slot, const ControlState& state) {
    GtkWidget* widget = slot.widget;
    gtk_widget_set_sensitive(widget, state.enabled);
    const std::string text = displayable(state.text);
    if (GTK_IS_ENTRY(widget)) {
        if (text != gtk_entry_get_text(GTK_ENTRY(widget))) {
            gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
            gtk_editable_set_position(GTK_EDITABLE(widget), -1);
        }
    } else if (GTK_IS_COMBO_BOX_TEXT(widget)) {
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(widget);
        if (state.items != slot.items) {
            gtk_combo_box_text_remove_all(combo);
            for (const std::string& item : state.items) {
                gtk_combo_box_text_append_text(combo, displayable(item).c_str());
            }
            slot.items = state.items;
        }
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(widget)) != state.selection) {
            gtk_combo_box_set_active(GTK_COMBO_BOX(widget), state.selection);
        }
    } else if (GTK_IS_CHECK_BUTTON(widget)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), state.checked);
    } else if (GTK_IS_BUTTON(widget)) {
        gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
    } else if (GTK_IS_LABEL(widget)) {
        gtk_label_set_text(GTK_LABEL(widget), text.c_str());
    }
}

void GtkDialogView::showMessage(const std::string& text) {
    runMessageBox(m_root, text);
}

std::optional<std::string> GtkDialogView::chooseFileToOpen(const FileOpenRequest& request) {
    return runFileOpenDialog(m_root, request);
}

void GtkDialogView::onEntryChanged(GtkEditable* editable, Slot* slot) {
    const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    reportToDialog([&] { slot->view->m_events.userEditedText(slot->index, text); });
}

void GtkDialogView::onComboChanged(GtkComboBox* combo, Slot* slot) {
    const int active = gtk_combo_box_get_active(combo);
    reportToDialog([&] { slot->view->m_events.userSelected(slot->index, active); });
}

void GtkDialogView::onToggled(GtkToggleButton* toggle, Slot* slot) {
    const bool active = gtk_toggle_button_get_active(toggle) != FALSE;
    reportToDialog([&] { slot->view->m_events.userClicked(slot->index, active); });
}

void GtkDialogView::onClicked(GtkButton*, Slot* slot) {
    reportToDialog([&] { slot->view->m_events.userClicked(slot->index, false); });
}

void GtkDialogView::onRootDestroyed(GtkWidget*, GtkDialogView* view) {
    // The parent took the widgets with it. The dialog deletes this view from inside the
    // call below, so nothing of it is touched afterwards.
    view->disconnectAll();
    view->m_root = nullptr;
    ViewEvents& events = view->m_events;
    reportToDialog([&] { events.viewDestroyed(); });
}

}  // namespace platform::ui::gtkview
