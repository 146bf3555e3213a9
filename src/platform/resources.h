// Resources of the plug-in's own module: data compiled into a module and found by
// (module, type, identifier), as FindResource/LoadResource find them in a Windows module.
#pragma once

#include <cstdint>

namespace platform {

// Identifies a loaded module; the address of any object inside that module serves.
using ModuleHandle = const void*;

enum class ResourceType : uint32_t { DialogTemplate = 5 };

// The module that holds the calling code.
ModuleHandle currentModule();

// Registers a resource of the module that holds the caller; done by static initialisers.
void registerResource(ResourceType type, uint32_t id, const void* data);

// Null when `module` has no such resource.
const void* findResource(ModuleHandle module, ResourceType type, uint32_t id);

}  // namespace platform
