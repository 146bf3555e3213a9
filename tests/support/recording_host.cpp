#include "recording_host.h"

#include <cstring>
#include <stdexcept>

#include "platform/framework_exception.h"

namespace testsupport {
namespace {

std::string Text(const char* psz) {
    return psz ? std::string(psz) : std::string();
}

std::vector<std::string> TextList(const char* const* ppsz, uint32_t count) {
    std::vector<std::string> list;
    for (uint32_t i = 0; ppsz != nullptr && i < count; ++i) {
        list.push_back(Text(ppsz[i]));
    }
    return list;
}

HostCall NewCall(const char* op, uint32_t session, uint64_t time = 0) {
    HostCall call;
    call.op = op;
    call.session = session;
    call.time = time;
    return call;
}

void CopyOut(const std::string& text, char* pszOut, uint32_t nSize) {
    if (pszOut == nullptr || nSize == 0) {
        return;
    }
    const size_t n = std::min<size_t>(text.size(), nSize - 1);
    std::memcpy(pszOut, text.data(), n);
    pszOut[n] = '\0';
}

}  // namespace

void RecordingHost::Record(HostCall call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<HostCall> RecordingHost::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<HostCall> RecordingHost::CallsNamed(const std::string& op) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<HostCall> named;
    for (const HostCall& call : m_calls) {
        if (call.op == op) {
            named.push_back(call);
        }
    }
    return named;
}

std::vector<std::string> RecordingHost::OpNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const HostCall& call : m_calls) {
        names.push_back(call.op);
    }
    return names;
}

size_t RecordingHost::Count(const std::string& op) const {
    return CallsNamed(op).size();
}

void RecordingHost::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void RecordingHost::SetLastErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastErrorText = text;
}

void RecordingHost::ThrowOnCreateSessionFile(const std::string& text, bool frameworkException) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_createThrows = true;
    m_createThrowText = text;
    m_createThrowsFramework = frameworkException;
}

void RecordingHost::SetNextSessionHandle(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextSessionHandle = handle;
}

void RecordingHost::SetSessionText(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessionText = text;
}

int32_t RecordingHost::BeginSession(uint32_t hSession) {
    Record(NewCall("BeginSession", hSession));
    return 1;
}

int32_t RecordingHost::EndDefinitions(uint32_t hSession) {
    Record(NewCall("EndDefinitions", hSession));
    return 1;
}

int32_t RecordingHost::DefineParameter(uint32_t hSession, const char* pszIdentifier,
                                       const char* pszConversion, const char* pszName,
                                       const char* pszDescription, uint32_t dwDataType, double dMin,
                                       double dMax, uint32_t dwValueMask, uint32_t dwReserved,
                                       const char* pszFormat, double dWarnMin, double dWarnMax,
                                       uint32_t nGroupCount, const char* const* ppszGroups,
                                       const char* pszIdentifierAgain) {
    HostCall call = NewCall("DefineParameter", hSession);
    call.texts = {Text(pszIdentifier),  Text(pszConversion), Text(pszName),
                  Text(pszDescription), Text(pszFormat),     Text(pszIdentifierAgain)};
    call.numbers = {double(dwDataType), dMin,     dMax,     double(dwValueMask),
                    double(dwReserved), dWarnMin, dWarnMax, double(nGroupCount)};
    call.lists = {TextList(ppszGroups, nGroupCount)};
    call.pointers = {pszIdentifier, pszIdentifierAgain,
                     (ppszGroups != nullptr && nGroupCount > 0) ? ppszGroups[0] : nullptr};
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::DefineConversion(uint32_t hSession, const char* pszName,
                                        const char* pszUnits, const char* pszFormat, double c0,
                                        double c1, double c2, double c3, double c4, double c5) {
    HostCall call = NewCall("DefineConversion", hSession);
    call.texts = {Text(pszName), Text(pszUnits), Text(pszFormat)};
    call.numbers = {c0, c1, c2, c3, c4, c5};
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::DefineTextConversion(uint32_t hSession, const char* pszName,
                                            const char* pszUnits, const char* pszFormat,
                                            uint32_t nCount, const double* pdValues,
                                            const char* const* ppszTexts, const char* pszDefault) {
    HostCall call = NewCall("DefineTextConversion", hSession);
    call.texts = {Text(pszName), Text(pszUnits), Text(pszFormat), Text(pszDefault)};
    call.numbers.push_back(nCount);
    for (uint32_t i = 0; pdValues != nullptr && i < nCount; ++i) {
        call.numbers.push_back(pdValues[i]);
    }
    call.lists = {TextList(ppszTexts, nCount)};
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::DefineGroup(uint32_t hSession, const char* pszName,
                                   const char* pszDescription, uint32_t nSubGroups,
                                   const char* const* ppszSubGroups) {
    HostCall call = NewCall("DefineGroup", hSession);
    call.texts = {Text(pszName), Text(pszDescription)};
    call.numbers = {double(nSubGroups)};
    call.lists = {TextList(ppszSubGroups, nSubGroups)};
    call.pointers.push_back(pszName);
    for (uint32_t i = 0; ppszSubGroups != nullptr && i < nSubGroups; ++i) {
        call.pointers.push_back(ppszSubGroups[i]);
    }
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::GetLastErrorText(uint32_t hSession, char* pszText, uint32_t nSize) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        text = m_lastErrorText;
    }
    CopyOut(text, pszText, nSize);
    Record(NewCall("GetLastErrorText", hSession));
    return 1;
}

int32_t RecordingHost::DefineEventParameter(uint32_t hSession, uint32_t nEventIndex,
                                            const char* pszName, uint32_t nOne,
                                            const char* pszText1, const char* pszText2,
                                            const char* pszText3) {
    HostCall call = NewCall("DefineEventParameter", hSession);
    call.texts = {Text(pszName), Text(pszText1), Text(pszText2), Text(pszText3)};
    call.numbers = {double(nEventIndex), double(nOne)};
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::AddEvent(uint32_t hSession, uint64_t ullTime, uint32_t nEventIndex,
                                uint32_t nCode, uint32_t nZero1, uint32_t nZero2) {
    HostCall call = NewCall("AddEvent", hSession, ullTime);
    call.numbers = {double(nEventIndex), double(nCode), double(nZero1), double(nZero2)};
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::DeclareParameterList(uint32_t hSession, uint32_t nCount,
                                            const STChannelInfo_t* pChannels) {
    HostCall call = NewCall("DeclareParameterList", hSession);
    call.numbers = {double(nCount)};
    for (uint32_t i = 0; pChannels != nullptr && i < nCount; ++i) {
        const STChannelInfo_t& info = pChannels[i];
        call.channels.push_back({info.dwChannelId, Text(info.pszIdentifier), info.pszIdentifier,
                                 info.dwDataType, info.dwReserved, info.ullPeriodNs, info.dwKind,
                                 info.dwTrailer});
    }
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount,
                                  uint32_t dwChannelId, const void* pData, uint32_t nSize) {
    HostCall call = NewCall("AddSamples", hSession, ullTime);
    call.numbers = {double(nCount), double(dwChannelId), double(nSize)};
    if (pData != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(pData);
        call.data.assign(bytes, bytes + nSize);
    }
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::AddRecord(uint32_t hSession, uint64_t ullTime, uint32_t dwIdentifier,
                                 uint32_t dwSequence, uint32_t dwZero, const void* pData,
                                 uint32_t nSize) {
    HostCall call = NewCall("AddRecord", hSession, ullTime);
    call.numbers = {double(dwIdentifier), double(dwSequence), double(dwZero), double(nSize)};
    if (pData != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(pData);
        call.data.assign(bytes, bytes + nSize);
    }
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::SetSessionDetails(uint32_t hSession, uint32_t nCount, const int32_t* pCodes,
                                         const char* const* ppszKeys,
                                         const char* const* ppszLabels) {
    HostCall call = NewCall("SetSessionDetails", hSession);
    call.numbers.push_back(nCount);
    for (uint32_t i = 0; pCodes != nullptr && i < nCount; ++i) {
        call.numbers.push_back(pCodes[i]);
    }
    call.lists = {TextList(ppszKeys, nCount), TextList(ppszLabels, nCount)};
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::AddLapTrigger(uint32_t hSession, uint64_t ullTime, uint32_t nLap,
                                     uint32_t nKind) {
    HostCall call = NewCall("AddLapTrigger", hSession, ullTime);
    call.numbers = {double(nLap), double(nKind)};
    Record(std::move(call));
    return 1;
}

int32_t RecordingHost::EndSession(uint32_t hSession) {
    Record(NewCall("EndSession", hSession));
    return 1;
}

int32_t RecordingHost::GetSessionText(uint32_t hSession, char* pszText, uint32_t nSize) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        text = m_sessionText;
    }
    CopyOut(text, pszText, nSize);
    Record(NewCall("GetSessionText", hSession));
    return 1;
}

int32_t RecordingHost::CreateSessionFile(uint32_t* phSession, const char* pszFolder,
                                         const char* pszName, uint32_t nZero1, uint32_t nZero2,
                                         const char* pszEmpty1, const char* pszEmpty2) {
    HostCall call = NewCall("CreateSessionFile", phSession ? *phSession : 0);
    call.texts = {Text(pszFolder), Text(pszName), Text(pszEmpty1), Text(pszEmpty2)};
    call.numbers = {double(nZero1), double(nZero2)};
    Record(std::move(call));
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_createThrows) {
        const std::string text = m_createThrowText;
        const bool framework = m_createThrowsFramework;
        lock.unlock();
        if (framework) {
            throw platform::FrameworkException(text);
        }
        throw std::runtime_error(text);
    }
    if (phSession != nullptr) {
        *phSession = m_nextSessionHandle;
    }
    return 1;
}

int32_t RecordingHost::CloseSessionFile(uint32_t* phSession) {
    Record(NewCall("CloseSessionFile", phSession ? *phSession : 0));
    return 1;
}

}  // namespace testsupport
