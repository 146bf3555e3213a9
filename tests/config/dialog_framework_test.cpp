// The dialog framework beneath the configuration dialog: notifications raised by handlers,
// data exchange and attached controls, and what a window refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/headless_prompts.h"
#include "platform/ui/user_actions.h"

namespace {

namespace ui = platform::ui;

constexpr int kIdName = 10;
constexpr int kIdKind = 11;
constexpr int kIdGo = 12;

constexpr std::string_view kKinds[] = {"first", "second"};
constexpr ui::ControlTemplate kControls[] = {
    {ui::kNoId, ui::ControlClass::Static, "Name", 4, 4, 30, 8, 0},
    {kIdName, ui::ControlClass::Edit, "", 40, 4, 60, 12, ui::kStyleBorder},
    {kIdKind, ui::ControlClass::ComboBox, "", 40, 20, 60, 40, ui::kStyleDropDown, kKinds},
    {kIdGo, ui::ControlClass::Button, "Go", 40, 36, 30, 12, ui::kStylePushButton},
};
constexpr ui::DialogTemplate kTemplate = {ui::kTemplateVersion,
                                          ui::kTemplateSignature,
                                          ui::kDialogChild,
                                          120,
                                          60,
                                          "MS Shell Dlg",
                                          8,
                                          400,
                                          kControls};

// Strips trailing 'x' one at a time by putting the text back, as the configuration
// dialog's validators do.
class StrippingDialog : public ui::Dialog {
  public:
    explicit StrippingDialog(int attachId = kIdName) : m_attachId(attachId) {
        onCommand(kIdName, ui::Notification::TextChange, [this] {
            ++m_nameChanges;
            std::string text = m_name->text();
            if (!text.empty() && text.back() == 'x') {
                text.pop_back();
                m_name->setText(text);
            }
        });
        onCommand(kIdKind, ui::Notification::SelectionChange, [this] { ++m_kindChanges; });
        onCommand(kIdGo, ui::Notification::Clicked, [this] { messageBox("go " + m_value); });
    }
    ~StrippingDialog() override { destroyWindow(); }
    using ui::Dialog::onCommand;

    ui::Edit* m_name = nullptr;
    std::string m_value = "initial";
    int m_nameChanges = 0;
    int m_kindChanges = 0;
    bool m_okRan = false;

  protected:
    void doDataExchange(ui::DataExchange& exchange) override {
        exchange.control(m_attachId, m_name);
        exchange.text(kIdName, m_value);
    }
    void onOK() override {
        Dialog::onOK();
        m_okRan = true;
    }

  private:
    int m_attachId;
};

TEST(DialogFrameworkTest, HandlerThatPutsTextBackRunsAgainUntilItSettles) {
    StrippingDialog dialog;
    ASSERT_TRUE(dialog.create(&kTemplate, nullptr));
    EXPECT_EQ(dialog.m_name->text(), "initial");
    dialog.m_nameChanges = 0;

    ASSERT_TRUE(ui::paste(dialog, kIdName, "xxx"));
    EXPECT_EQ(dialog.m_name->text(), "initial");
    EXPECT_EQ(dialog.m_nameChanges, 4);
}

TEST(DialogFrameworkTest, LongChainOfPutBackTextEndsWithoutExhaustingTheStack) {
    StrippingDialog dialog;
    ASSERT_TRUE(dialog.create(&kTemplate, nullptr));
    ASSERT_TRUE(ui::paste(dialog, kIdName, std::string(20000, 'x')));
    EXPECT_EQ(dialog.m_name->text(), "initial");
}

TEST(DialogFrameworkTest, HandlerThatNeverSettlesIsCutOff) {
    StrippingDialog dialog;
    ASSERT_TRUE(dialog.create(&kTemplate, nullptr));
    int runs = 0;
    ui::Edit* name = dialog.m_name;
    // Registering again replaces the handler: this one flips the text for ever.
    dialog.onCommand(kIdName, ui::Notification::TextChange, [&] {
        ++runs;
        name->setText(name->text() == "a" ? "b" : "a");
    });
    ASSERT_TRUE(ui::typeChar(dialog, kIdName, 'z'));
    EXPECT_GT(runs, 1000);
    // The window still answers afterwards.
    runs = 0;
    ASSERT_TRUE(ui::typeChar(dialog, kIdName, 'z'));
    EXPECT_GT(runs, 0);
}

TEST(DialogFrameworkTest, DataExchangeFillsAndReadsBackAndDetachesWithTheWindow) {
    StrippingDialog dialog;
    ASSERT_TRUE(dialog.create(&kTemplate, nullptr));
    ASSERT_NE(dialog.m_name, nullptr);
    ASSERT_TRUE(ui::selectAll(dialog, kIdName));
    ASSERT_TRUE(ui::typeText(dialog, kIdName, "abc"));
    EXPECT_EQ(dialog.m_value, "initial");
    dialog.sendCommand(ui::kIdOk);
    EXPECT_TRUE(dialog.m_okRan);
    EXPECT_EQ(dialog.m_value, "abc");

    dialog.destroyWindow();
    EXPECT_FALSE(dialog.isWindow());
    EXPECT_EQ(dialog.m_name, nullptr);
    EXPECT_EQ(dialog.control(kIdName), nullptr);
    // No window, no commands.
    dialog.m_okRan = false;
    dialog.sendCommand(ui::kIdOk);
    dialog.sendCommand(kIdName, ui::Notification::TextChange);
    EXPECT_FALSE(dialog.m_okRan);
}

TEST(DialogFrameworkTest, CreationFailsWhenDataExchangeNamesAMissingControl) {
    StrippingDialog dialog(99);
    EXPECT_FALSE(dialog.create(&kTemplate, nullptr));
    EXPECT_FALSE(dialog.isWindow());
    EXPECT_EQ(dialog.m_name, nullptr);
    EXPECT_NE(dialog.creationError().find("missing"), std::string::npos) << dialog.creationError();
}

TEST(DialogFrameworkTest, ResourceThatIsNotATemplateIsRefused) {
    StrippingDialog dialog;
    const char notATemplate[sizeof(ui::DialogTemplate)] = {};
    EXPECT_FALSE(dialog.create(notATemplate, nullptr));
    EXPECT_FALSE(dialog.create(nullptr, nullptr));
    EXPECT_EQ(dialog.creationError(), "the resource is not a dialog template");
    ASSERT_TRUE(dialog.create(&kTemplate, nullptr));
    EXPECT_EQ(dialog.creationError(), "");
}

TEST(DialogFrameworkTest, OnlyTheUsersSelectionNotifies) {
    StrippingDialog dialog;
    ASSERT_TRUE(dialog.create(&kTemplate, nullptr));
    auto* kind = dialog.controlAs<ui::ComboBox>(kIdKind);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->count(), 2);
    EXPECT_EQ(kind->curSel(), -1);
    EXPECT_TRUE(kind->setCurSel(1));
    EXPECT_FALSE(kind->setCurSel(2));
    EXPECT_EQ(kind->curSel(), -1);
    EXPECT_EQ(dialog.m_kindChanges, 0);

    ASSERT_TRUE(ui::selectEntry(dialog, kIdKind, "second"));
    EXPECT_EQ(kind->text(), "second");
    EXPECT_EQ(dialog.m_kindChanges, 1);
    EXPECT_FALSE(ui::selectEntry(dialog, kIdKind, "third"));
    EXPECT_EQ(dialog.m_kindChanges, 1);
}

TEST(DialogFrameworkTest, DisabledControlsRefuseTheUser) {
    StrippingDialog dialog;
    ui::MessageLog messages;
    dialog.setMessageSink(&messages);
    ASSERT_TRUE(dialog.create(&kTemplate, nullptr));
    dialog.control(kIdGo)->enable(false);
    dialog.control(kIdName)->enable(false);
    EXPECT_FALSE(ui::click(dialog, kIdGo));
    EXPECT_FALSE(ui::typeChar(dialog, kIdName, 'a'));
    EXPECT_TRUE(messages.messages().empty());

    dialog.control(kIdGo)->enable(true);
    EXPECT_TRUE(ui::click(dialog, kIdGo));
    EXPECT_EQ(messages.messages(), std::vector<std::string>{"go initial"});
    // A label is not a button, and an unknown identifier is nothing.
    EXPECT_FALSE(ui::click(dialog, ui::kNoId));
    EXPECT_FALSE(ui::click(dialog, 77));
}

}  // namespace
