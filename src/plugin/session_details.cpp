// The first acquisition stage (the session details offered to the host) and the creation
// of the session file when the host hands over its session-file interface.
#include <array>

#include "config/in_place_dialog.h"
#include "platform/framework_exception.h"
#include "plugin/can_data_source.h"

namespace {

struct STSessionDetail_t {
    const char* pszKey;
    const char* pszLabel;
    int32_t nCode;
};

constexpr std::array<STSessionDetail_t, 8> kSessionDetails = {{
    {"SessionName", "Session Name", 4},
    {"Run", "Run Number", 5},
    {"TrackName", "Circuit", 2},
    {"SessionComment", "Extra Notes", 15},
    {"DriverName", "Driver Name", 1},
    {"CarName", "Car", 7},
    {"EngineName", "Engine", 0},
    {"DriverComment", "Driver Comment", 0},
}};

constexpr const char* kSessionFolder = "C:\\Orvane";
constexpr const char* kSessionFileName = "CAN-DATA-SOURCE";
constexpr size_t kErrorTextSize = 255;

}  // namespace

void CTCANDataSource::RunSessionDetails() {
    CTDataSourceHost* pHost = m_pHostLink->Host();
    const uint32_t hSession = m_pHostLink->Session();
    pHost->BeginSession(hSession);

    std::array<int32_t, kSessionDetails.size()> arrCodes{};
    std::array<const char*, kSessionDetails.size()> arrKeys{};
    std::array<const char*, kSessionDetails.size()> arrLabels{};
    for (size_t i = 0; i < kSessionDetails.size(); ++i) {
        arrCodes[i] = kSessionDetails[i].nCode;
        arrKeys[i] = kSessionDetails[i].pszKey;
        arrLabels[i] = kSessionDetails[i].pszLabel;
    }
    pHost->SetSessionDetails(hSession, static_cast<uint32_t>(kSessionDetails.size()),
                             arrCodes.data(), arrKeys.data(), arrLabels.data());

    m_pShared->nAcqState.store(ACQ_PARAMETER_LOAD_DUE);
    Settings().SetAcquisitionActive(true);
}

void CTCANDataSource::CreateSessionFile() {
    uint32_t hSession = m_pHostLink->Session();
    if (hSession != 0) {
        m_pSessionFileHost->CloseSessionFile(&hSession);
    }
    try {
        m_pSessionFileHost->CreateSessionFile(&hSession, kSessionFolder, kSessionFileName, 0, 0, "",
                                              "");
    } catch (const platform::FrameworkException& exception) {
        const std::string strLine = "The data file could not be opened because of this error: " +
                                    exception.errorMessage(kErrorTextSize);
        WriteLog(strLine.c_str());
    } catch (...) {
        // Any other failure of the host is absorbed: the source goes on with the handle
        // the host left.
    }
    m_pHostLink->hSession.store(hSession, std::memory_order_release);
}
