// The framework's exception: what file and string services throw, carrying its own text.
#pragma once

#include <exception>
#include <string>

namespace platform {

class FrameworkException : public std::exception {
  public:
    explicit FrameworkException(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }
    // The text as GetErrorMessage gives it: at most `bufferSize - 1` characters.
    std::string errorMessage(size_t bufferSize) const {
        return bufferSize == 0 ? std::string() : m_text.substr(0, bufferSize - 1);
    }

  private:
    std::string m_text;
};

}  // namespace platform
