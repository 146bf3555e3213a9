// Dialog units to pixels for the dialog font: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height.
#pragma once

#include <gtk/gtk.h>

#include "platform/ui/dialog_template.h"

namespace platform::ui::gtkview {

struct DialogUnits {
    int averageCharWidth;
    int charHeight;

    int toPixelsX(int units) const { return (units * averageCharWidth + 2) / 4; }
    int toPixelsY(int units) const { return (units * charHeight + 4) / 8; }
};

// The font that stands for the template's dialog font on this platform. Free with
// pango_font_description_free.
PangoFontDescription* dialogFont(const DialogTemplate& dialogTemplate);

// Measured with `widget`'s Pango context, as the dialog manager measures its font.
DialogUnits measureDialogUnits(GtkWidget* widget, const PangoFontDescription* font);

}  // namespace platform::ui::gtkview
