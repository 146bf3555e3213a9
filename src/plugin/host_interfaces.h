// The host's interface objects, called by virtual-table position. The order of the
// virtual functions is the binary contract with the host: every gap holds a placeholder
// and no virtual destructor stands ahead of them.
#pragma once

#include <cstdint>

// The channel record handed to DeclareParameterList. In a 32-bit build it is the host's
// 32-byte layout; in a 64-bit build the identifier pointer is 8 bytes and the rest follows.
struct STChannelInfo_t {
    uint32_t dwChannelId;
    const char* pszIdentifier;
    uint32_t dwDataType;
    uint32_t dwReserved;
    uint64_t ullPeriodNs;
    uint32_t dwKind;
    uint32_t dwTrailer;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(STChannelInfo_t) == 32, "host channel record must be 32 bytes");
#endif

// Host data type codes of DefineParameter and STChannelInfo_t.
enum EHostDataType : uint32_t {
    HOST_INT8 = 0,
    HOST_UINT8 = 1,
    HOST_INT16 = 2,
    HOST_UINT16 = 3,
    HOST_INT32 = 4,
    HOST_UINT32 = 5,
    HOST_FLOAT = 6,
};

#define CDS_HOST_SLOT(n) \
    virtual void ReservedSlot##n() {}

class CTDataSourceHost {
  public:
    virtual int32_t BeginSession(uint32_t hSession) = 0;    // 0
    virtual int32_t EndDefinitions(uint32_t hSession) = 0;  // 1
    CDS_HOST_SLOT(2)
    CDS_HOST_SLOT(3)
    CDS_HOST_SLOT(4)
    CDS_HOST_SLOT(5)
    virtual int32_t DefineParameter(uint32_t hSession, const char* pszIdentifier,
                                    const char* pszConversion, const char* pszName,
                                    const char* pszDescription, uint32_t dwDataType, double dMin,
                                    double dMax, uint32_t dwValueMask, uint32_t dwReserved,
                                    const char* pszFormat, double dWarnMin, double dWarnMax,
                                    uint32_t nGroupCount, const char* const* ppszGroups,
                                    const char* pszIdentifierAgain) = 0;  // 6
    virtual int32_t DefineConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                                     const char* pszFormat, double c0, double c1, double c2,
                                     double c3, double c4,
                                     double c5) = 0;  // 7
    virtual int32_t DefineTextConversion(uint32_t hSession, const char* pszName,
                                         const char* pszUnits, const char* pszFormat,
                                         uint32_t nCount, const double* pdValues,
                                         const char* const* ppszTexts,
                                         const char* pszDefault) = 0;  // 8
    CDS_HOST_SLOT(9)
    CDS_HOST_SLOT(10)
    virtual int32_t DefineGroup(uint32_t hSession, const char* pszName, const char* pszDescription,
                                uint32_t nSubGroups,
                                const char* const* ppszSubGroups) = 0;  // 11
    // Fills `pszText` (terminated, at most nSize - 1 characters) with the host's last error.
    virtual int32_t GetLastErrorText(uint32_t hSession, char* pszText, uint32_t nSize) = 0;  // 12
    virtual int32_t DefineEventParameter(uint32_t hSession, uint32_t nEventIndex,
                                         const char* pszName, uint32_t nOne, const char* pszText1,
                                         const char* pszText2,
                                         const char* pszText3) = 0;  // 13
    virtual int32_t AddEvent(uint32_t hSession, uint64_t ullTime, uint32_t nEventIndex,
                             uint32_t nCode, uint32_t nZero1, uint32_t nZero2) = 0;  // 14
    virtual int32_t DeclareParameterList(uint32_t hSession, uint32_t nCount,
                                         const STChannelInfo_t* pChannels) = 0;  // 15
    CDS_HOST_SLOT(16)
    virtual int32_t AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount,
                               uint32_t dwChannelId, const void* pData,
                               uint32_t nSize) = 0;  // 17
    CDS_HOST_SLOT(18)
    CDS_HOST_SLOT(19)
    CDS_HOST_SLOT(20)
    virtual int32_t AddRecord(uint32_t hSession, uint64_t ullTime, uint32_t dwIdentifier,
                              uint32_t dwSequence, uint32_t dwZero, const void* pData,
                              uint32_t nSize) = 0;  // 21
    virtual int32_t SetSessionDetails(uint32_t hSession, uint32_t nCount, const int32_t* pCodes,
                                      const char* const* ppszKeys,
                                      const char* const* ppszLabels) = 0;  // 22
    virtual int32_t AddLapTrigger(uint32_t hSession, uint64_t ullTime, uint32_t nLap,
                                  uint32_t nKind) = 0;  // 23
    CDS_HOST_SLOT(24)
    CDS_HOST_SLOT(25)
    CDS_HOST_SLOT(26)
    virtual int32_t EndSession(uint32_t hSession) = 0;  // 27

  protected:
    ~CTDataSourceHost() = default;
};

class CTSessionFileHost {
  public:
    CDS_HOST_SLOT(0)
    CDS_HOST_SLOT(1)
    CDS_HOST_SLOT(2)
    CDS_HOST_SLOT(3)
    CDS_HOST_SLOT(4)
    CDS_HOST_SLOT(5)
    CDS_HOST_SLOT(6)
    CDS_HOST_SLOT(7)
    CDS_HOST_SLOT(8)
    CDS_HOST_SLOT(9)
    CDS_HOST_SLOT(10)
    CDS_HOST_SLOT(11)
    CDS_HOST_SLOT(12)
    CDS_HOST_SLOT(13)
    CDS_HOST_SLOT(14)
    CDS_HOST_SLOT(15)
    CDS_HOST_SLOT(16)
    CDS_HOST_SLOT(17)
    CDS_HOST_SLOT(18)
    CDS_HOST_SLOT(19)
    CDS_HOST_SLOT(20)
    CDS_HOST_SLOT(21)
    CDS_HOST_SLOT(22)
    CDS_HOST_SLOT(23)
    CDS_HOST_SLOT(24)
    CDS_HOST_SLOT(25)
    // Fills `pszText` (terminated, at most nSize - 1 characters).
    virtual int32_t GetSessionText(uint32_t hSession, char* pszText, uint32_t nSize) = 0;  // 26
    CDS_HOST_SLOT(27)
    CDS_HOST_SLOT(28)
    CDS_HOST_SLOT(29)
    CDS_HOST_SLOT(30)
    CDS_HOST_SLOT(31)
    CDS_HOST_SLOT(32)
    CDS_HOST_SLOT(33)
    CDS_HOST_SLOT(34)
    CDS_HOST_SLOT(35)
    CDS_HOST_SLOT(36)
    CDS_HOST_SLOT(37)
    CDS_HOST_SLOT(38)
    CDS_HOST_SLOT(39)
    CDS_HOST_SLOT(40)
    CDS_HOST_SLOT(41)
    CDS_HOST_SLOT(42)
    CDS_HOST_SLOT(43)
    CDS_HOST_SLOT(44)
    CDS_HOST_SLOT(45)
    // Writes the new session handle through `phSession`. May throw
    // platform::FrameworkException, whose text the plug-in logs.
    virtual int32_t CreateSessionFile(uint32_t* phSession, const char* pszFolder,
                                      const char* pszName, uint32_t nZero1, uint32_t nZero2,
                                      const char* pszEmpty1, const char* pszEmpty2) = 0;  // 46
    virtual int32_t CloseSessionFile(uint32_t* phSession) = 0;                            // 47

  protected:
    ~CTSessionFileHost() = default;
};

#undef CDS_HOST_SLOT
