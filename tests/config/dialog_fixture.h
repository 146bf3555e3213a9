// A configuration dialog opened headless on a scratch profile, with scripted message boxes
// and file dialogs, and helpers that read what a user would see.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/dialog_template.h"
#include "config/in_place_dialog.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/ui/headless_prompts.h"
#include "platform/ui/user_actions.h"
#include "temp_dir.h"

namespace dialogtest {

inline const void* CanDialogTemplate() {
    return platform::findResource(platform::currentModule(), platform::ResourceType::DialogTemplate,
                                  IDD_CAN_IN_PLACE_DIALOG);
}

class DialogFixture : public ::testing::Test {
  protected:
    std::string Profile(const char* key) {
        return platform::getProfileString("CANDataSource", key);
    }
    void SetProfile(const char* key, const std::string& value) {
        ASSERT_TRUE(platform::writeProfileString("CANDataSource", key, value));
    }
    // A parameter file declaring `buses` in order; returns its path.
    std::string WriteBusFile(const std::string& name, std::initializer_list<const char*> buses) {
        std::string content = "Unit,Car\n";
        for (const char* bus : buses) {
            content += std::string("Bus,") + bus + ",500000\n";
        }
        content += "CAN ID,Bus,Name\n";
        return m_dir.write(name, content);
    }
    // Stores a parameter file with `buses` as the profile's parameter file.
    void UseBuses(std::initializer_list<const char*> buses) {
        SetProfile("CSV File Path", WriteBusFile("params.csv", buses));
    }

    // Creates the window as the data source does, with the prompts scripted. The first
    // time, loads the settings first, as the data source's constructor does.
    void Open() {
        if (!m_loaded) {
            m_dialog.Settings().LoadSettings();
            m_loaded = true;
        }
        ASSERT_NE(CanDialogTemplate(), nullptr);
        m_dialog.setMessageSink(&m_messages);
        m_dialog.setFileOpenSink(&m_files);
        ASSERT_TRUE(m_dialog.CreateFromTemplate(CanDialogTemplate(), nullptr));
    }

    platform::ui::Edit& EditBox(int id) {
        auto* edit = m_dialog.controlAs<platform::ui::Edit>(id);
        EXPECT_NE(edit, nullptr) << id;
        return *edit;
    }
    platform::ui::ComboBox& List(int id) {
        auto* combo = m_dialog.controlAs<platform::ui::ComboBox>(id);
        EXPECT_NE(combo, nullptr) << id;
        return *combo;
    }
    std::vector<std::string> Items(int id) { return List(id).items(); }
    std::optional<std::string> Selected(int id) { return List(id).selectedText(); }
    std::string Text(int id) { return EditBox(id).text(); }

    // Clears the box as a user would (select all, type over it).
    void Retype(int id, const std::string& text) {
        ASSERT_TRUE(platform::ui::selectAll(m_dialog, id));
        ASSERT_TRUE(platform::ui::typeText(m_dialog, id, text));
    }
    void RepasteAll(int id, const std::string& text) {
        ASSERT_TRUE(platform::ui::selectAll(m_dialog, id));
        ASSERT_TRUE(platform::ui::paste(m_dialog, id, text));
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile{"CDS_PROFILE", m_dir.file("profile.ini").c_str()};
    platform::ui::MessageLog m_messages;
    platform::ui::ScriptedFileOpen m_files;
    CTCanInPlaceDialog m_dialog;
    bool m_loaded = false;
};

}  // namespace dialogtest
