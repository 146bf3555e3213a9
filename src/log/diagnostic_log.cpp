// The diagnostic log writer and the rule that places its file.
#include "log/diagnostic_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/folders.h"
#include "platform/user_notice.h"

namespace {

constexpr const char* kHostCoreLibrary = "OrvaneCoreA.dll";
constexpr const char* kAppFolderFunction = "GetOrvaneAppFolder";
constexpr int kLogFolderKind = 5;
constexpr const char* kLogFileName = "CANDataSource.txt";

// English names whatever locale the host program has chosen: the log's bytes must be the
// same on every machine.
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

#ifdef _WIN32
// The host folder's log subfolder, as the host's own files are laid out.
constexpr const char* kLogSubfolder = "\\log\\";

std::string PerUserDefaultLogPath() {
    const char* pszLocal = std::getenv("LOCALAPPDATA");
    const bool bAbsolute = pszLocal != nullptr && std::strlen(pszLocal) >= 3 &&
                           pszLocal[1] == ':' && (pszLocal[2] == '\\' || pszLocal[2] == '/');
    return std::string(bAbsolute ? pszLocal : "C:") + "\\cds\\Log\\" + kLogFileName;
}
#else
constexpr const char* kLogSubfolder = "/log/";

// An absolute directory from the environment, or empty.
std::string AbsoluteDirectoryOf(const char* pszVariable) {
    const char* pszValue = std::getenv(pszVariable);
    return (pszValue != nullptr && pszValue[0] == '/') ? std::string(pszValue) : std::string();
}

// Only directories that belong to the user: a shared one such as /tmp would let another
// user plant the file or its folder. Empty when the user has none, and then nothing is
// logged.
std::string PerUserDefaultLogPath() {
    const std::string strLogFolder = std::string("/cds/Log/") + kLogFileName;
    if (const std::string strState = AbsoluteDirectoryOf("XDG_STATE_HOME"); !strState.empty()) {
        return strState + strLogFolder;
    }
    if (const std::string strHome = AbsoluteDirectoryOf("HOME"); !strHome.empty()) {
        return strHome + "/.local/state" + strLogFolder;
    }
    if (const std::string strRuntime = AbsoluteDirectoryOf("XDG_RUNTIME_DIR");
        !strRuntime.empty()) {
        return strRuntime + strLogFolder;
    }
    return std::string();
}
#endif

std::string HostAppFolder() {
    const auto pLibrary = platform::DynamicLibrary::load(kHostCoreLibrary);
    if (!pLibrary) {
        return std::string();
    }
    using GetAppFolderFn = const char* (*)(int);
    const auto fnGetAppFolder =
        reinterpret_cast<GetAppFolderFn>(pLibrary->symbol(kAppFolderFunction));
    if (fnGetAppFolder == nullptr) {
        return std::string();
    }
    const char* pszFolder = fnGetAppFolder(kLogFolderKind);
    return pszFolder != nullptr ? std::string(pszFolder) : std::string();
}

}  // namespace

std::string CTDiagnosticLog::LogPathForHostFolder(const std::string& strHostFolder) {
    if (strHostFolder.empty()) {
        return PerUserDefaultLogPath();
    }
    // Appended as it stands: no separator is added or removed.
    return strHostFolder + kLogSubfolder + kLogFileName;
}

std::string CTDiagnosticLog::ComputeLogPath() {
    const std::string strHostFolder = HostAppFolder();
    const std::string strPath = LogPathForHostFolder(strHostFolder);
    // The host lays out its own folder. The per-user default is this plug-in's own choice,
    // so no one else would make its folder, and without it every line would be lost.
    if (strHostFolder.empty() && !strPath.empty()) {
        platform::createFolderOf(strPath);
    }
    return strPath;
}

std::string CTDiagnosticLog::FormatLine(const std::tm& tmLocal, unsigned nMillisecond,
                                        const char* pszMessage) {
    const int nWeekday = (tmLocal.tm_wday >= 0 && tmLocal.tm_wday < 7) ? tmLocal.tm_wday : 0;
    const int nMonth = (tmLocal.tm_mon >= 0 && tmLocal.tm_mon < 12) ? tmLocal.tm_mon : 0;
    char szStamp[64];
    std::snprintf(szStamp, sizeof(szStamp), "%s %s %02d %04d %02d:%02d:%02d.%03u ",
                  kWeekdays[nWeekday], kMonths[nMonth], tmLocal.tm_mday, tmLocal.tm_year + 1900,
                  tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec, nMillisecond % 1000);
    std::string strLine = "\r\n";
    strLine += szStamp;
    strLine += pszMessage != nullptr ? pszMessage : "";
    return strLine;
}

void CTDiagnosticLog::WriteLog(const char* pszMessage) {
    std::tm tmLocal{};
    uint32_t nMillisecond = 0;
    if (!platform::clock().localTime(tmLocal, nMillisecond)) {
        return;
    }
    const std::string strLine = FormatLine(tmLocal, nMillisecond, pszMessage);
    // One writer at a time, so lines from the three threads never interleave.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A line that cannot be written is lost, as a log line must never stop its caller. The
    // first loss is told to the user, who would otherwise look for a log that never
    // appears; one notice is enough.
    if (!platform::appendToFile(m_strLogPath, strLine) && !m_bToldUnwritable) {
        m_bToldUnwritable = true;
        platform::tellUser(
            m_strLogPath.empty()
                ? std::string(
                      "CANDataSource: no folder for the diagnostic log; its lines are lost.")
                : "CANDataSource: the diagnostic log cannot be written to \"" + m_strLogPath +
                      "\"; its lines are lost.");
    }
}

void CTDiagnosticLog::WriteLogF(const char* pszFormat, ...) {
    char szBuffer[512];
    va_list args;
    va_start(args, pszFormat);
    va_list argsAgain;
    va_copy(argsAgain, args);
    const int nLength = std::vsnprintf(szBuffer, sizeof(szBuffer), pszFormat, args);
    va_end(args);
    if (nLength < 0) {
        va_end(argsAgain);
        return;
    }
    if (static_cast<size_t>(nLength) < sizeof(szBuffer)) {
        va_end(argsAgain);
        WriteLog(szBuffer);
        return;
    }
    std::vector<char> longMessage(static_cast<size_t>(nLength) + 1);
    std::vsnprintf(longMessage.data(), longMessage.size(), pszFormat, argsAgain);
    va_end(argsAgain);
    WriteLog(longMessage.data());
}
