// Folders a component makes for files whose place it chose itself (the per-user log folder).
#pragma once

#include <string>

namespace platform {

// Creates the folder that holds the file `path`, and every missing folder above it, readable
// by the user alone where the platform has such rights. True when the folder exists after,
// made now or before.
bool createFolderOf(const std::string& path);

}  // namespace platform
