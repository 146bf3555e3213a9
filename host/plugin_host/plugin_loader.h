// Loads a data-source plug-in by path, resolves its three exports and hands out data
// source objects that are released through the plug-in again.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "plugin/data_source_interface.h"

namespace host {

class PluginError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class PluginLibrary;

// One data source object; released through the plug-in that made it.
class DataSource {
  public:
    DataSource(std::shared_ptr<PluginLibrary> library, CTDataSource3* object);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    CTDataSource3* operator->() const { return m_object; }
    CTDataSource3* get() const { return m_object; }

  private:
    std::shared_ptr<PluginLibrary> m_library;
    CTDataSource3* m_object;
};

class PluginLibrary : public std::enable_shared_from_this<PluginLibrary> {
  public:
    // The interface kind a host asks for, and the interface version this host speaks.
    static constexpr int32_t kDataSourceKind = 0;
    static constexpr int32_t kInterfaceVersion = 2;

    // Throws PluginError naming the path and the loader's reason, or the version when the
    // plug-in speaks another interface (its operations could not be called by position).
    static std::shared_ptr<PluginLibrary> load(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Throws PluginError when the plug-in refuses.
    std::unique_ptr<DataSource> createDataSource();
    void release(CTDataSource3* object);
    const std::string& path() const { return m_path; }

  private:
    PluginLibrary(void* handle, std::string path);
    void* m_handle;
    std::string m_path;
    OvxGetInterfaceInstanceFn m_getInstance = nullptr;
    OvxReleaseInterfaceInstanceFn m_releaseInstance = nullptr;
};

// The plug-in beside the running program.
std::string defaultPluginPath();

}  // namespace host
