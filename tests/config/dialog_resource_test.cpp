// The resource script that the Windows build compiles into the DLL describes the same
// template 20000 as the headless dialog uses: dialog frame and every control, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "platform/ui/dialog_template.h"

namespace {

namespace ui = platform::ui;

// One statement of the script: its keyword and its comma-separated fields, quotes removed.
struct Statement {
    std::string keyword;
    std::vector<std::string> fields;
};

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

Statement Parse(const std::string& line) {
    Statement statement;
    const std::string text = Trim(line);
    const size_t space = text.find_first_of(" \t");
    statement.keyword = text.substr(0, space);
    std::string field;
    bool quoted = false;
    for (size_t i = space == std::string::npos ? text.size() : space; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ',' && !quoted) {
            statement.fields.push_back(Trim(field));
            field.clear();
        } else {
            field += text[i];
        }
    }
    statement.fields.push_back(Trim(field));
    return statement;
}

// The script's statements from the dialog's header line to END, comments left out.
std::vector<Statement> ReadScript(const std::string& path) {
    std::ifstream in(path);
    std::vector<Statement> statements;
    std::string line;
    bool inDialog = false;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (text.rfind("20000 DIALOGEX", 0) == 0) {
            inDialog = true;
        }
        if (!inDialog || text.empty() || text.rfind("//", 0) == 0 || text == "BEGIN") {
            continue;
        }
        if (text == "END") {
            break;
        }
        statements.push_back(Parse(text));
    }
    return statements;
}

// The template's style bits that a script's style list names.
uint32_t StylesOf(const std::string& list) {
    static const std::map<std::string, uint32_t> kNames = {
        {"WS_BORDER", ui::kStyleBorder},
        {"WS_TABSTOP", ui::kStyleTabStop},
        {"ES_AUTOHSCROLL", ui::kStyleAutoHScroll},
        {"BS_AUTOCHECKBOX", ui::kStyleAutoCheckBox},
        {"CBS_DROPDOWNLIST", ui::kStyleDropDown},
        {"WS_VSCROLL", ui::kStyleVScroll},
        {"WS_CHILD", ui::kDialogChild},
        {"WS_SYSMENU", ui::kDialogSysMenu},
        {"DS_SETFONT", ui::kDialogSetFont},
        {"DS_FIXEDSYS", ui::kDialogFixedSys},
    };
    uint32_t styles = 0;
    std::istringstream names(list);
    std::string name;
    while (std::getline(names, name, '|')) {
        const auto found = kNames.find(Trim(name));
        EXPECT_NE(found, kNames.end()) << "style " << name << " has no template counterpart";
        styles |= found != kNames.end() ? found->second : 0;
    }
    return styles;
}

// What a script control statement says, in the template's terms.
ui::ControlTemplate ControlOf(const Statement& statement, std::string& text) {
    const auto& f = statement.fields;
    const auto number = [&](size_t i) { return i < f.size() ? std::stoi(f[i]) : -99999; };
    const auto styles = [&](size_t i) { return i < f.size() ? StylesOf(f[i]) : 0u; };
    ui::ControlTemplate control{};
    if (statement.keyword == "LTEXT") {
        text = f.at(0);
        control = {
            number(1), ui::ControlClass::Static, {}, number(2), number(3), number(4), number(5), 0};
    } else if (statement.keyword == "EDITTEXT" || statement.keyword == "COMBOBOX") {
        const bool edit = statement.keyword == "EDITTEXT";
        control = {number(0), edit ? ui::ControlClass::Edit : ui::ControlClass::ComboBox,
                   {},        number(1),
                   number(2), number(3),
                   number(4), styles(5)};
    } else if (statement.keyword == "PUSHBUTTON") {
        text = f.at(0);
        control = {number(1), ui::ControlClass::Button,        {}, number(2), number(3), number(4),
                   number(5), ui::kStylePushButton | styles(6)};
    } else if (statement.keyword == "CONTROL" && f.size() > 2 && f[2] == "Button") {
        text = f[0];
        control = {
            number(1), ui::ControlClass::Button, {}, number(4), number(5), number(6), number(7),
            styles(3)};
    } else {
        ADD_FAILURE() << "unexpected statement " << statement.keyword;
    }
    return control;
}

class DialogResourceTest : public dialogtest::DialogFixture {};

TEST_F(DialogResourceTest, ScriptAndHeadlessTemplateAgreeControlByControl) {
    const auto* dialogTemplate =
        static_cast<const ui::DialogTemplate*>(dialogtest::CanDialogTemplate());
    ASSERT_NE(dialogTemplate, nullptr);
    const std::vector<Statement> script = ReadScript(CDS_DIALOG_RESOURCE_SCRIPT);
    const size_t kHeaderStatements = 3;  // DIALOGEX, STYLE, FONT
    ASSERT_EQ(script.size(), kHeaderStatements + dialogTemplate->controls.size());

    const Statement& frame = script[0];
    ASSERT_EQ(frame.fields.size(), 4u);
    EXPECT_EQ(std::stoi(frame.fields[2]), dialogTemplate->cx);
    EXPECT_EQ(std::stoi(frame.fields[3]), dialogTemplate->cy);
    ASSERT_EQ(script[1].keyword, "STYLE");
    EXPECT_EQ(StylesOf(script[1].fields[0]), dialogTemplate->style);
    ASSERT_EQ(script[2].keyword, "FONT");
    EXPECT_EQ(std::stoi(script[2].fields.at(0)), dialogTemplate->fontPointSize);
    EXPECT_EQ(script[2].fields.at(1), dialogTemplate->fontName);
    EXPECT_EQ(std::stoi(script[2].fields.at(2)), dialogTemplate->fontWeight);

    for (size_t i = 0; i < dialogTemplate->controls.size(); ++i) {
        const ui::ControlTemplate& expected = dialogTemplate->controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (" + std::to_string(expected.id) + ")");
        std::string text;
        const ui::ControlTemplate actual = ControlOf(script[kHeaderStatements + i], text);
        EXPECT_EQ(actual.id, expected.id);
        EXPECT_EQ(actual.controlClass, expected.controlClass);
        EXPECT_EQ(text, expected.text);
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
        EXPECT_EQ(actual.cx, expected.cx);
        EXPECT_EQ(actual.cy, expected.cy);
        EXPECT_EQ(actual.style, expected.style);
    }
}

}  // namespace
