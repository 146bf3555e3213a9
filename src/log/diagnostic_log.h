// The diagnostic log: one time-stamped line per noteworthy event, appended to a text file
// that is opened and closed for every line. Callable from any thread; writers are
// serialised so that lines never interleave.
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

// MinGW's C++ runtime formats with its own ISO printf (%zu included); its headers name the
// matching format checker.
#ifdef __MINGW_PRINTF_FORMAT
#define CDS_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define CDS_PRINTF_FORMAT printf
#endif

class CTDiagnosticLog {
  public:
    explicit CTDiagnosticLog(std::string strLogPath) : m_strLogPath(std::move(strLogPath)) {}

    // The path from the host core library's GetOrvaneAppFolder(5), or the per-user default
    // (empty, so nothing is logged, when the user has no state, home or runtime folder),
    // whose folder is created here: the host's folder is the host's to make.
    static std::string ComputeLogPath();
    // The path rule alone: the default when `strHostFolder` is empty, otherwise the folder
    // with "\log\CANDataSource.txt" appended as it stands.
    static std::string LogPathForHostFolder(const std::string& strHostFolder);

    // Writes `pszMessage` as it stands; it is never read as a format. The first line that
    // cannot be written is reported once through platform::tellUser.
    void WriteLog(const char* pszMessage);
    // Formats with a literal format, then writes the result.
    void WriteLogF(const char* pszFormat, ...) __attribute__((format(CDS_PRINTF_FORMAT, 2, 3)));

    // "\r\n" + stamp + "." + 3-digit milliseconds + " " + message (no I/O; for tests too).
    static std::string FormatLine(const std::tm& tmLocal, unsigned nMillisecond,
                                  const char* pszMessage);

    const std::string& Path() const { return m_strLogPath; }

  private:
    const std::string m_strLogPath;
    std::mutex m_mutex;
    // Set, under the mutex, by the first line this log failed to write.
    bool m_bToldUnwritable = false;
};

using DiagnosticLogPtr = std::shared_ptr<CTDiagnosticLog>;
