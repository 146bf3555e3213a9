// A dialog shown in a real GTK window: one widget per template control on a fixed layout,
// placed and sized in the dialog font's units, inside the container the host passed as
// parent. Widget signals from the user become ViewEvents; updates from the dialog are
// applied with the widget's own signal blocked so they are not reported back.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui::gtkview {

class GtkDialogView final : public DialogView {
  public:
    GtkDialogView(GtkContainer* parent, const DialogTemplate& dialogTemplate, ViewEvents& events);
    ~GtkDialogView() override;
    GtkDialogView(const GtkDialogView&) = delete;
    GtkDialogView& operator=(const GtkDialogView&) = delete;

    void update(size_t controlIndex, const ControlState& state) override;
    void showMessage(const std::string& text) override;
    std::optional<std::string> chooseFileToOpen(const FileOpenRequest& request) override;

    // Widget names are "cds-control-<template position>"; the root is "cds-dialog".
    static constexpr const char* kRootName = "cds-dialog";
    static constexpr const char* kControlNamePrefix = "cds-control-";

  private:
    struct Slot {
        GtkDialogView* view = nullptr;
        size_t index = 0;
        const ControlTemplate* layout = nullptr;
        GtkWidget* widget = nullptr;
        gulong handler = 0;
        std::vector<std::string> items;
    };

    void createWidgets(const DialogTemplate& dialogTemplate);
    GtkWidget* createWidget(Slot& slot);
    void disconnectAll();

    static void applyState(Slot& slot, const ControlState& state);
    static void onEntryChanged(GtkEditable* editable, Slot* slot);
    static void onComboChanged(GtkComboBox* combo, Slot* slot);
    static void onToggled(GtkToggleButton* toggle, Slot* slot);
    static void onClicked(GtkButton* button, Slot* slot);
    static void onRootDestroyed(GtkWidget* root, GtkDialogView* view);

    ViewEvents& m_events;
    GtkWidget* m_root = nullptr;
    gulong m_rootDestroyHandler = 0;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

}  // namespace platform::ui::gtkview
