// The host's core library, OrvaneCoreA: tells a data source the host's folders. Folder
// kind 5 is where the host keeps its application data (a data source puts its log under
// it); it comes from $CDS_HOST_APP_FOLDER and is empty when that is not set.
#include <cstdlib>
#include <string>

namespace {

constexpr int kAppDataFolder = 5;

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* GetOrvaneAppFolder(int kind) {
    // Each thread gets its own copy, valid until its next call; the environment is read
    // anew every time so a changed variable is seen.
    thread_local std::string folder;
    const char* value = kind == kAppDataFolder ? std::getenv("CDS_HOST_APP_FOLDER") : nullptr;
    folder = value != nullptr ? value : "";
    return folder.c_str();
}
