// A display for the GTK tests, and pictures of their windows. The display is the one in
// DISPLAY, else a private Xvfb started for this test program (its own process, ended by its
// id when the program exits).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace dialogtest {

// True once GTK is initialised on a display; false when none can be had.
bool EnsureGtkDisplay();

// Draws `window` (mapped) as it stands into a PNG file at `path`, making its directory;
// false when the file cannot be written. Runs the main loop until the window has drawn.
bool SaveWindowPng(GtkWidget* window, const std::string& path);

}  // namespace dialogtest
