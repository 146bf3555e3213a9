// The system's own library loader for tests that load a library by path, apart from the
// plug-in's search (dlopen on POSIX, LoadLibraryEx on Windows).
#pragma once

#include <string>

namespace testsupport {

// Null when `path` does not load; `error` then says why.
void* openNativeLibrary(const std::string& path, std::string& error);
void* findNativeSymbol(void* library, const char* name);
void closeNativeLibrary(void* library);

// Library files are named in tests as on Linux ("vcndrvms.so"); on Windows that is the
// ".dll" of the same name.
std::string nativeFileName(const std::string& file);

}  // namespace testsupport
