// A host that accepts every call and keeps nothing, so it never allocates; tests and
// benchmarks override the calls they want to observe.
#pragma once

#include "plugin/host_interfaces.h"

namespace testsupport {

class NullHost : public CTDataSourceHost {
  public:
    virtual ~NullHost() = default;

    int32_t BeginSession(uint32_t) override { return 1; }
    int32_t EndDefinitions(uint32_t) override { return 1; }
    int32_t DefineParameter(uint32_t, const char*, const char*, const char*, const char*, uint32_t,
                            double, double, uint32_t, uint32_t, const char*, double, double,
                            uint32_t, const char* const*, const char*) override {
        return 1;
    }
    int32_t DefineConversion(uint32_t, const char*, const char*, const char*, double, double,
                             double, double, double, double) override {
        return 1;
    }
    int32_t DefineTextConversion(uint32_t, const char*, const char*, const char*, uint32_t,
                                 const double*, const char* const*, const char*) override {
        return 1;
    }
    int32_t DefineGroup(uint32_t, const char*, const char*, uint32_t, const char* const*) override {
        return 1;
    }
    int32_t GetLastErrorText(uint32_t, char* pszText, uint32_t nSize) override {
        if (pszText != nullptr && nSize > 0) {
            pszText[0] = '\0';
        }
        return 1;
    }
    int32_t DefineEventParameter(uint32_t, uint32_t, const char*, uint32_t, const char*,
                                 const char*, const char*) override {
        return 1;
    }
    int32_t AddEvent(uint32_t, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return 1;
    }
    int32_t DeclareParameterList(uint32_t, uint32_t, const STChannelInfo_t*) override { return 1; }
    int32_t AddSamples(uint32_t, uint64_t, uint32_t, uint32_t, const void*, uint32_t) override {
        return 1;
    }
    int32_t AddRecord(uint32_t, uint64_t, uint32_t, uint32_t, uint32_t, const void*,
                      uint32_t) override {
        return 1;
    }
    int32_t SetSessionDetails(uint32_t, uint32_t, const int32_t*, const char* const*,
                              const char* const*) override {
        return 1;
    }
    int32_t AddLapTrigger(uint32_t, uint64_t, uint32_t, uint32_t) override { return 1; }
    int32_t EndSession(uint32_t) override { return 1; }
};

}  // namespace testsupport
