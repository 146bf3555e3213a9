// Proves the binary contract from outside: the plug-in is loaded with the dynamic loader,
// its operations are called by raw virtual-table slot number, and the host it is handed is
// a plain array of function pointers. No header of the plug-in is included on purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "native_library.h"
#include "temp_dir.h"

namespace {

// How a member function is called, written out for plain functions: on 32-bit Windows the
// object goes in ECX and the callee removes the arguments (thiscall); everywhere else the
// object is simply the first argument.
#if defined(_WIN32) && defined(__i386__)
#define CDS_MEMBER_CALL __attribute__((thiscall))
#else
#define CDS_MEMBER_CALL
#endif

// A host object as the plug-in sees it: a pointer to a table of member functions.
struct RawObject {
    void* const* table;
};

// Each call keeps the object it came in on: with the wrong convention the object pointer
// is read from the wrong place (ECX against the stack) and no longer names the host.
struct HostCallRecord {
    int slot;
    uint32_t session;
    const RawObject* object;
};

std::vector<HostCallRecord> g_hostCalls;
uint32_t g_createdSessionHandle = 0;

template <int Slot>
int32_t CDS_MEMBER_CALL RecordSessionCall(RawObject* self, uint32_t session) {
    g_hostCalls.push_back({Slot, session, self});
    return 1;
}

int32_t CDS_MEMBER_CALL RecordSessionDetails(RawObject* self, uint32_t session, uint32_t count,
                                             const int32_t* codes, const char* const* keys,
                                             const char* const* labels) {
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(codes[0], 4);
    EXPECT_STREQ(keys[0], "SessionName");
    EXPECT_STREQ(labels[7], "Driver Comment");
    g_hostCalls.push_back({22, session, self});
    return 1;
}

int32_t CDS_MEMBER_CALL RecordCreateSessionFile(RawObject* self, uint32_t* handle,
                                                const char* folder, const char* name, uint32_t,
                                                uint32_t, const char*, const char*) {
    EXPECT_STREQ(folder, "C:\\Orvane");
    EXPECT_STREQ(name, "CAN-DATA-SOURCE");
    g_hostCalls.push_back({46, *handle, self});
    *handle = g_createdSessionHandle;
    return 1;
}

int32_t CDS_MEMBER_CALL RecordCloseSessionFile(RawObject* self, uint32_t* handle) {
    g_hostCalls.push_back({47, *handle, self});
    return 1;
}

void UnexpectedSlot() {
    ADD_FAILURE() << "the plug-in called a host slot it never uses";
}

std::vector<void*> MakeTable(size_t size) {
    return std::vector<void*>(size, reinterpret_cast<void*>(&UnexpectedSlot));
}

class PluginAbiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_hostCalls.clear();
        std::string error;
        m_library = testsupport::openNativeLibrary(CDS_PLUGIN_PATH, error);
        ASSERT_NE(m_library, nullptr) << error;
    }
    void TearDown() override {
        if (m_library != nullptr) {
            testsupport::closeNativeLibrary(m_library);
        }
    }

    template <typename Fn>
    Fn Export(const char* name) {
        void* symbol = testsupport::findNativeSymbol(m_library, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Fn>(symbol);
    }

    template <typename Result, typename... Args>
    static Result CallSlot(void* instance, int slot, Args... args) {
        void* const* table = static_cast<RawObject*>(instance)->table;
        return reinterpret_cast<Result(CDS_MEMBER_CALL*)(void*, Args...)>(table[slot])(instance,
                                                                                       args...);
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile{"CDS_PROFILE", m_dir.file("profile.ini").c_str()};
    testsupport::ScopedEnv m_appFolder{"CDS_HOST_APP_FOLDER", m_dir.path().c_str()};
    void* m_library = nullptr;
};

TEST_F(PluginAbiTest, ExportsCreateAndReleaseInstances) {
    auto getVersion = Export<int32_t (*)()>("OVXAPI_GetVersion");
    auto getInstance = Export<int32_t (*)(int32_t, void**)>("OVXAPI_GetInterfaceInstance");
    auto release = Export<void (*)(void*)>("OVXAPI_ReleaseInterfaceInstance");
    ASSERT_TRUE(getVersion && getInstance && release);
    EXPECT_EQ(getVersion(), 2);

    void* untouched = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(getInstance(3, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));

    for (int32_t kind : {-1, 0, 1, 2}) {
        void* instance = nullptr;
        EXPECT_EQ(getInstance(kind, &instance), 1) << kind;
        EXPECT_NE(instance, nullptr);
        release(instance);
    }
    release(nullptr);
}

TEST_F(PluginAbiTest, DataSourceOperationsSitAtTheirPositions) {
    auto getInstance = Export<int32_t (*)(int32_t, void**)>("OVXAPI_GetInterfaceInstance");
    auto release = Export<void (*)(void*)>("OVXAPI_ReleaseInterfaceInstance");
    void* source = nullptr;
    ASSERT_EQ(getInstance(0, &source), 1);

    char name[32];
    EXPECT_EQ((CallSlot<int32_t, char*, int32_t>(source, 13, name, int32_t{sizeof(name)})), 1);
    EXPECT_STREQ(name, "CAN Data Source");
    EXPECT_EQ((CallSlot<int32_t, char*, int32_t>(source, 13, name, 5)), 1);
    EXPECT_STREQ(name, "CAN ");
    EXPECT_EQ((CallSlot<int32_t, uint32_t>(source, 3, 7u)), 1);                 // Acknowledge
    EXPECT_EQ((CallSlot<int32_t, uint32_t, uint32_t>(source, 14, 1u, 2u)), 0);  // QueryA
    EXPECT_EQ((CallSlot<int32_t, uint32_t, uint32_t, uint32_t>(source, 15, 1u, 2u, 3u)), 0);
    EXPECT_FALSE((CallSlot<bool>(source, 10)));  // TakeRecorderReset
    CallSlot<void>(source, 7);                   // ReservedA
    CallSlot<void>(source, 8);                   // ReservedB
    CallSlot<void, uint32_t>(source, 12, 5u);    // AcceptValue

    std::vector<void*> hostTable = MakeTable(28);
    hostTable[0] = reinterpret_cast<void*>(&RecordSessionCall<0>);
    hostTable[22] = reinterpret_cast<void*>(&RecordSessionDetails);
    hostTable[27] = reinterpret_cast<void*>(&RecordSessionCall<27>);
    RawObject host{hostTable.data()};

    std::vector<void*> fileTable = MakeTable(48);
    fileTable[46] = reinterpret_cast<void*>(&RecordCreateSessionFile);
    fileTable[47] = reinterpret_cast<void*>(&RecordCloseSessionFile);
    RawObject fileHost{fileTable.data()};

    CallSlot<void, void*>(source, 0, &host);   // SetHostInterface
    CallSlot<void, uint32_t>(source, 1, 41u);  // SetSessionHandle
    g_createdSessionHandle = 42;
    CallSlot<void, void*, int32_t>(source, 16, &fileHost, 7);  // SetInterface: session file
    EXPECT_EQ((CallSlot<int32_t>(source, 6)), 1);              // Start
    CallSlot<void>(source, 5);                                 // Step: session details
    CallSlot<void>(source, 4);                                 // Stop: detaches
    EXPECT_EQ((CallSlot<int32_t>(source, 2)), 1);              // Restart

    const std::vector<HostCallRecord> expected = {
        {47, 41, &fileHost}, {46, 41, &fileHost}, {0, 42, &host}, {22, 42, &host}, {27, 42, &host}};
    ASSERT_EQ(g_hostCalls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_hostCalls[i].slot, expected[i].slot) << i;
        EXPECT_EQ(g_hostCalls[i].session, expected[i].session) << i;
        EXPECT_EQ(g_hostCalls[i].object, expected[i].object) << i;
    }

    // Any kind but 7 makes the pointer the host interface.
    g_hostCalls.clear();
    CallSlot<void, void*, int32_t>(source, 16, &host, 0);
    CallSlot<void>(source, 4);  // Stop
    ASSERT_EQ(g_hostCalls.size(), 1u);
    EXPECT_EQ(g_hostCalls[0].slot, 27);
    EXPECT_EQ(g_hostCalls[0].object, &host);

    release(source);
}

}  // namespace
