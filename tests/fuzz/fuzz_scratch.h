// A scratch folder for fuzz targets whose parsers read files: one per process, removed at
// exit, with the fuzzer's input written into a file of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The path of `name` in the process's scratch folder.
std::string scratchPath(const std::string& name);
// Writes `size` bytes of `data` to `name` in the scratch folder; returns its path.
std::string writeScratch(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzzsupport
