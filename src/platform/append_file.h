// Appends bytes to a file that is opened and closed for this one write.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Creates the file when it is absent (never its folder). A symbolic link in the file's place
// is refused, so a link planted where the file will be cannot redirect the write. Returns
// false when nothing was written.
bool appendToFile(const std::string& path, std::string_view bytes);

}  // namespace platform
