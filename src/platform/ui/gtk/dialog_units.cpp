// Measuring the dialog font. "MS Shell Dlg" is an alias for the system's sans-serif face,
// so the platform's "Sans" stands in for it at the template's size and weight.
#include "dialog_units.h"

namespace platform::ui::gtkview {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;

}  // namespace

PangoFontDescription* dialogFont(const DialogTemplate& dialogTemplate) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Sans");
    pango_font_description_set_size(font, dialogTemplate.fontPointSize * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(dialogTemplate.fontWeight));
    return font;
}

DialogUnits measureDialogUnits(GtkWidget* widget, const PangoFontDescription* font) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, kAlphabet);
    pango_layout_set_font_description(layout, font);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    const int averageWidth = (width + kAlphabetLength / 2) / kAlphabetLength;
    return {averageWidth > 0 ? averageWidth : 1, height > 0 ? height : 1};
}

}  // namespace platform::ui::gtkview
