// Scratch space for tests: a fresh directory removed at the end of the test, and scoped
// environment variables. Tests never write into the source tree.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes `content` as it stands to file(name) and returns that path.
    std::string write(const std::string& name, const std::string& content) const;

  private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);

class ScopedEnv {
  public:
    // A null value unsets the variable for the scope.
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld;
};

}  // namespace testsupport
