// The resource registry of one module. Every module (the plug-in, a program) links its own
// copy of this layer, so the registry and the object whose address names the module are
// that module's own.
#include "platform/resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {

namespace {

using ResourceKey = std::pair<ResourceType, uint32_t>;

struct Registry {
    std::mutex mutex;
    std::map<ResourceKey, const void*> entries;
};

// Built on first use, so static initialisers of other files may register in any order.
Registry& registry() {
    static Registry instance;
    return instance;
}

const char g_moduleMarker = 0;

}  // namespace

ModuleHandle currentModule() {
    return &g_moduleMarker;
}

void registerResource(ResourceType type, uint32_t id, const void* data) {
    Registry& entries = registry();
    std::lock_guard lock(entries.mutex);
    entries.entries[{type, id}] = data;
}

const void* findResource(ModuleHandle module, ResourceType type, uint32_t id) {
    if (module != currentModule()) {
        return nullptr;
    }
    Registry& entries = registry();
    std::lock_guard lock(entries.mutex);
    const auto found = entries.entries.find({type, id});
    return found != entries.entries.end() ? found->second : nullptr;
}

}  // namespace platform
