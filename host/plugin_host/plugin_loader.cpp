// Plug-in loading through the system's dynamic loader.
#include "plugin_host/plugin_loader.h"

#include <dlfcn.h>

#include <filesystem>

namespace host {
namespace {

template <typename Fn>
Fn resolve(void* handle, const char* name, const std::string& path) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw PluginError("'" + path + "' does not export " + name);
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

std::string defaultPluginPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "CANDataSource.so";
    }
    return (self.parent_path() / "CANDataSource.so").string();
}

std::shared_ptr<PluginLibrary> PluginLibrary::load(const std::string& path) {
    // A bare name would make the loader search its own paths; a plug-in is always named
    // by its location.
    if (path.find('/') == std::string::npos) {
        throw PluginError("plug-in path '" + path + "' must name a file (e.g. ./" + path + ")");
    }
    // NODELETE: a plug-in thread that outlived its stop sequence (abandoned, not killed)
    // must never find its code unmapped under it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = dlerror();
        throw PluginError("cannot load plug-in '" + path + "': " + (reason ? reason : "unknown"));
    }
    std::shared_ptr<PluginLibrary> library(new PluginLibrary(handle, path));
    const auto getVersion = resolve<OvxGetVersionFn>(handle, "OVXAPI_GetVersion", path);
    library->m_getInstance =
        resolve<OvxGetInterfaceInstanceFn>(handle, "OVXAPI_GetInterfaceInstance", path);
    library->m_releaseInstance =
        resolve<OvxReleaseInterfaceInstanceFn>(handle, "OVXAPI_ReleaseInterfaceInstance", path);
    const int32_t version = getVersion();
    if (version != kInterfaceVersion) {
        throw PluginError("plug-in '" + path + "' speaks interface version " +
                          std::to_string(version) + ", this host version " +
                          std::to_string(kInterfaceVersion));
    }
    return library;
}

PluginLibrary::PluginLibrary(void* handle, std::string path)
    : m_handle(handle), m_path(std::move(path)) {}

PluginLibrary::~PluginLibrary() {
    dlclose(m_handle);
}

std::unique_ptr<DataSource> PluginLibrary::createDataSource() {
    void* instance = nullptr;
    if (m_getInstance(kDataSourceKind, &instance) == 0 || instance == nullptr) {
        throw PluginError("plug-in '" + m_path + "' refused to create a data source");
    }
    return std::make_unique<DataSource>(shared_from_this(), static_cast<CTDataSource3*>(instance));
}

void PluginLibrary::release(CTDataSource3* object) {
    m_releaseInstance(object);
}

DataSource::DataSource(std::shared_ptr<PluginLibrary> library, CTDataSource3* object)
    : m_library(std::move(library)), m_object(object) {}

DataSource::~DataSource() {
    m_library->release(m_object);
}

}  // namespace host
