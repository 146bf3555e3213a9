// The host's data-source interface classes. The host calls the seventeen operations by
// virtual-table position, so their order is the binary contract: 0-8 in CTDataSourceBase,
// 9-12 in CTDataSource2, 13-16 in CTDataSource3. No virtual destructor stands ahead of
// them; the host destroys an object only through OVXAPI_ReleaseInterfaceInstance.
#pragma once

#include <cstdint>

class CTDataSourceHost;
class CTCanInPlaceDialog;

class CTDataSourceBase {
  public:
    virtual void SetHostInterface(CTDataSourceHost* pHost) = 0;  // 0
    virtual void SetSessionHandle(uint32_t hSession) = 0;        // 1
    virtual int32_t Restart() = 0;                               // 2
    virtual int32_t Acknowledge(uint32_t dwValue) = 0;           // 3
    virtual void Stop() = 0;                                     // 4
    virtual void Step() = 0;                                     // 5
    virtual int32_t Start() = 0;                                 // 6
    virtual void ReservedA() = 0;                                // 7
    virtual void ReservedB() = 0;                                // 8

  protected:
    CTDataSourceBase() = default;
    ~CTDataSourceBase() = default;
};

class CTDataSource2 : public CTDataSourceBase {
  public:
    virtual bool Arm() = 0;                // 9
    virtual bool TakeRecorderReset() = 0;  // 10
    virtual int32_t CreateConfigDialog(void* pParent,
                                       CTCanInPlaceDialog** ppDialogOut) = 0;  // 11
    virtual void AcceptValue(uint32_t dwValue) = 0;                            // 12

  protected:
    CTDataSource2() = default;
    ~CTDataSource2() = default;
};

class CTDataSource3 : public CTDataSource2 {
  public:
    virtual int32_t GetName(char* pszBuffer, int32_t nSize) = 0;                          // 13
    virtual int32_t QueryA(uint32_t dwValue1, uint32_t dwValue2) = 0;                     // 14
    virtual int32_t QueryB(uint32_t dwValue1, uint32_t dwValue2, uint32_t dwValue3) = 0;  // 15
    virtual void SetInterface(void* pInterface, int32_t nKind) = 0;                       // 16

  protected:
    CTDataSource3() = default;
    ~CTDataSource3() = default;
};

// The plug-in's exports.
extern "C" {
using OvxGetVersionFn = int32_t (*)();
using OvxGetInterfaceInstanceFn = int32_t (*)(int32_t nKind, void** ppInstance);
using OvxReleaseInterfaceInstanceFn = void (*)(void* pInstance);
}
