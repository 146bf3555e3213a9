// The plug-in's three exported entry points: the interface version, and creation and
// release of data-source objects. Nothing else is exported (see exports.map).
#include "platform/resources.h"
#include "plugin/can_data_source.h"

namespace {
constexpr int32_t kInterfaceVersion = 2;
constexpr int32_t kHighestInterfaceKind = 2;
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t OVXAPI_GetVersion() {
    return kInterfaceVersion;
}

extern "C" __attribute__((visibility("default"))) int32_t OVXAPI_GetInterfaceInstance(
    int32_t nKind, void** ppInstance) {
    if (nKind > kHighestInterfaceKind || ppInstance == nullptr) {
        return 0;
    }
    try {
        auto* pSource = new CTCANDataSource(platform::currentModule());
        // The host sees the object through its interface classes, whose table is first.
        *ppInstance = static_cast<CTDataSource3*>(pSource);
        return 1;
    } catch (...) {
        // No exception may cross into the host.
        return 0;
    }
}

extern "C" __attribute__((visibility("default"))) void OVXAPI_ReleaseInterfaceInstance(
    void* pInstance) {
    if (pInstance == nullptr) {
        return;
    }
    delete static_cast<CTCANDataSource*>(static_cast<CTDataSource3*>(pInstance));
}
