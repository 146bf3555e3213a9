// Message-box and file-open stand-ins for a dialog without a display: they record what the
// dialog asked and answer from a script, so tests (and hosts without a screen) can drive and
// inspect the prompts a user would meet.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

// Records every message box; each is dismissed at once.
class MessageLog final : public MessageSink {
  public:
    void showMessage(const std::string& text) override { m_messages.push_back(text); }
    const std::vector<std::string>& messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

  private:
    std::vector<std::string> m_messages;
};

// Answers each file-open dialog with the next scripted answer (a path, or nothing for
// Cancel); with the script used up, the user cancels.
class ScriptedFileOpen final : public FileOpenSink {
  public:
    void willChoose(const std::string& path) { m_answers.emplace_back(path); }
    void willCancel() { m_answers.emplace_back(std::nullopt); }

    std::optional<std::string> chooseFileToOpen(const FileOpenRequest& request) override {
        m_requests.push_back(request);
        if (m_answers.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer;
    }
    const std::vector<FileOpenRequest>& requests() const { return m_requests; }

  private:
    std::deque<std::optional<std::string>> m_answers;
    std::vector<FileOpenRequest> m_requests;
};

}  // namespace platform::ui
