// Marks the C functions a simulated driver library exports. Everything else in the library
// is hidden (visibility preset and a version script), so the export table holds only the
// vendor names and the cansim_ control names.
#pragma once

#define CANSIM_EXPORT extern "C" __attribute__((visibility("default")))
