// A host for unit tests: implements both host interfaces and keeps every call with its
// arguments, in call order. Safe to call from several threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/host_interfaces.h"

namespace testsupport {

struct ChannelInfoCopy {
    uint32_t channelId;
    std::string identifier;
    const char* identifierPointer;
    uint32_t dataType;
    uint32_t reserved;
    uint64_t periodNs;
    uint32_t kind;
    uint32_t trailer;
};

struct HostCall {
    std::string op;                               // operation name, e.g. "DefineGroup"
    uint32_t session = 0;                         // session handle (first argument)
    std::vector<std::string> texts;               // text arguments, in order
    std::vector<double> numbers;                  // numeric arguments (integers widened), in order
    std::vector<std::vector<std::string>> lists;  // text-list arguments, in order
    std::vector<const void*> pointers;            // text pointers the host may keep, in order
    std::vector<uint8_t> data;                    // AddSamples / AddRecord payload
    std::vector<ChannelInfoCopy> channels;        // DeclareParameterList
    uint64_t time = 0;                            // time argument where there is one
};

class RecordingHost : public CTDataSourceHost, public CTSessionFileHost {
  public:
    RecordingHost() = default;
    virtual ~RecordingHost() = default;

    std::vector<HostCall> Calls() const;
    std::vector<HostCall> CallsNamed(const std::string& op) const;
    std::vector<std::string> OpNames() const;
    size_t Count(const std::string& op) const;
    void Clear();

    // Text that GetLastErrorText returns (empty by default).
    void SetLastErrorText(const std::string& text);
    // Makes CreateSessionFile throw platform::FrameworkException with `text`; with
    // `frameworkException` false it throws a std::runtime_error instead.
    void ThrowOnCreateSessionFile(const std::string& text, bool frameworkException = true);
    // The handle CreateSessionFile writes.
    void SetNextSessionHandle(uint32_t handle);
    void SetSessionText(const std::string& text);

    CTDataSourceHost* AsHost() { return this; }
    CTSessionFileHost* AsSessionFileHost() { return this; }

    // CTDataSourceHost
    int32_t BeginSession(uint32_t hSession) override;
    int32_t EndDefinitions(uint32_t hSession) override;
    int32_t DefineParameter(uint32_t hSession, const char* pszIdentifier, const char* pszConversion,
                            const char* pszName, const char* pszDescription, uint32_t dwDataType,
                            double dMin, double dMax, uint32_t dwValueMask, uint32_t dwReserved,
                            const char* pszFormat, double dWarnMin, double dWarnMax,
                            uint32_t nGroupCount, const char* const* ppszGroups,
                            const char* pszIdentifierAgain) override;
    int32_t DefineConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                             const char* pszFormat, double c0, double c1, double c2, double c3,
                             double c4, double c5) override;
    int32_t DefineTextConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                                 const char* pszFormat, uint32_t nCount, const double* pdValues,
                                 const char* const* ppszTexts, const char* pszDefault) override;
    int32_t DefineGroup(uint32_t hSession, const char* pszName, const char* pszDescription,
                        uint32_t nSubGroups, const char* const* ppszSubGroups) override;
    int32_t GetLastErrorText(uint32_t hSession, char* pszText, uint32_t nSize) override;
    int32_t DefineEventParameter(uint32_t hSession, uint32_t nEventIndex, const char* pszName,
                                 uint32_t nOne, const char* pszText1, const char* pszText2,
                                 const char* pszText3) override;
    int32_t AddEvent(uint32_t hSession, uint64_t ullTime, uint32_t nEventIndex, uint32_t nCode,
                     uint32_t nZero1, uint32_t nZero2) override;
    int32_t DeclareParameterList(uint32_t hSession, uint32_t nCount,
                                 const STChannelInfo_t* pChannels) override;
    int32_t AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount, uint32_t dwChannelId,
                       const void* pData, uint32_t nSize) override;
    int32_t AddRecord(uint32_t hSession, uint64_t ullTime, uint32_t dwIdentifier,
                      uint32_t dwSequence, uint32_t dwZero, const void* pData,
                      uint32_t nSize) override;
    int32_t SetSessionDetails(uint32_t hSession, uint32_t nCount, const int32_t* pCodes,
                              const char* const* ppszKeys, const char* const* ppszLabels) override;
    int32_t AddLapTrigger(uint32_t hSession, uint64_t ullTime, uint32_t nLap,
                          uint32_t nKind) override;
    int32_t EndSession(uint32_t hSession) override;

    // CTSessionFileHost
    int32_t GetSessionText(uint32_t hSession, char* pszText, uint32_t nSize) override;
    int32_t CreateSessionFile(uint32_t* phSession, const char* pszFolder, const char* pszName,
                              uint32_t nZero1, uint32_t nZero2, const char* pszEmpty1,
                              const char* pszEmpty2) override;
    int32_t CloseSessionFile(uint32_t* phSession) override;

  private:
    void Record(HostCall call);

    mutable std::mutex m_mutex;
    std::vector<HostCall> m_calls;
    std::string m_lastErrorText;
    std::string m_sessionText;
    std::string m_createThrowText;
    bool m_createThrows = false;
    bool m_createThrowsFramework = true;
    uint32_t m_nextSessionHandle = 1;
};

}  // namespace testsupport
