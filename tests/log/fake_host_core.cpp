// Stands in for the host core library: answers the application folder from the environment.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* GetOrvaneAppFolder(int kind) {
    const char* folder = std::getenv("CDS_FAKE_APP_FOLDER");
    return (kind == 5 && folder != nullptr) ? folder : "";
}
