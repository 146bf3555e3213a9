// Message boxes and the file-open dialog as GTK dialogs, run modally (a nested main loop)
// so that the caller gets its answer as it would from the native calls.
#include "gtk_prompts.h"

namespace platform::ui::gtkview {

namespace {

GtkWindow* windowOf(GtkWidget* near) {
    GtkWidget* toplevel = near != nullptr ? gtk_widget_get_toplevel(near) : nullptr;
    return toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

// "*.*" means every file where the filter syntax comes from; on this platform a name need
// not have a dot.
std::string toGlob(const std::string& pattern) {
    return pattern == "*.*" ? "*" : pattern;
}

void addFilters(GtkFileChooser* chooser, const std::string& filter) {
    for (const auto& [description, patterns] : parseFileFilter(filter)) {
        GtkFileFilter* fileFilter = gtk_file_filter_new();
        gtk_file_filter_set_name(fileFilter, description.c_str());
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) {
                end = patterns.size();
            }
            if (end > start) {
                gtk_file_filter_add_pattern(fileFilter,
                                            toGlob(patterns.substr(start, end - start)).c_str());
            }
            start = end + 1;
        }
        gtk_file_chooser_add_filter(chooser, fileFilter);
    }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseFileFilter(const std::string& filter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start < filter.size()) {
        const size_t descriptionEnd = filter.find('|', start);
        if (descriptionEnd == std::string::npos || descriptionEnd == start) {
            break;
        }
        size_t patternsEnd = filter.find('|', descriptionEnd + 1);
        if (patternsEnd == std::string::npos) {
            patternsEnd = filter.size();
        }
        pairs.emplace_back(filter.substr(start, descriptionEnd - start),
                           filter.substr(descriptionEnd + 1, patternsEnd - descriptionEnd - 1));
        start = patternsEnd + 1;
    }
    return pairs;
}

void runMessageBox(GtkWidget* near, const std::string& text) {
    GtkWidget* dialog = gtk_message_dialog_new(
        windowOf(near),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

std::optional<std::string> runFileOpenDialog(GtkWidget* near, const FileOpenRequest& request) {
    // An open action only accepts files that exist, which is what kFileMustExist asks; a
    // read-only check box (kHideReadOnly) does not exist here to hide.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), windowOf(near), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    addFilters(chooser, request.filter);
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* fileName = gtk_file_chooser_get_filename(chooser)) {
            chosen = fileName;
            g_free(fileName);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

}  // namespace platform::ui::gtkview
