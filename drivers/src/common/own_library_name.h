// The file name of the driver library this code is linked into, as the plug-in loaded it.
#pragma once

#include <string>

namespace cansim {

// Without directory and ".so" ("Pcan_2pcc"); `fallback` when the loader cannot say.
std::string ownLibraryName(const char* fallback);

}  // namespace cansim
