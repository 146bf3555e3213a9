// A display for the GTK tests: the one in DISPLAY, else a private Xvfb started for this
// test program (its own process, ended by its id when the program's tests are done).
#pragma once

namespace dialogtest {

// True once GTK is initialised on a display; false when none can be had.
bool EnsureGtkDisplay();

}  // namespace dialogtest
