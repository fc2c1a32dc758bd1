// TCUI against the live substitute host; message boxes and beeps go to the
// platform stand-in, which hands them to this fixture.
#include "framework/ui/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/standin_control.h"
#include "tessaro/model/host_state.h"

namespace {

using tc::TCUI;
using tessaro::Host;

// One message box as the handler received it; a null text or caption is kept as "<null>" so a
// missing string still shows up in the comparisons.
struct Box {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

// Each test starts from a reset host and platform, with Show installed as the message box handler,
// so every box an alert shows lands in boxes and gets answer as its result.
class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        Host().Reset();
        StandinReset();
        // Show is static, so the fixture passes itself as the context pointer for Show to cast
        // back.
        StandinSetMessageBoxHandler(&UITest::Show, this);
    }
    void TearDown() override { StandinReset(); }

    static int Show(void* context, HWND owner, const char* text, const char* caption, UINT type) {
        auto* self = static_cast<UITest*>(context);
        // A null pointer is replaced before it reaches std::string, since building a std::string
        // from a null char pointer is undefined behaviour.
        self->boxes.push_back({owner, text ? text : "<null>", caption ? caption : "<null>", type});
        // The value the fixture chose is what the alert under test receives as the button pressed.
        return self->answer;
    }

    // Never created by a window call; it is only compared with the owner recorded for each box.
    HWND window = reinterpret_cast<HWND>(0x1234);
    std::vector<Box> boxes;
    int answer = IDOK;
};

// Each alert kind is called through a member pointer with the same message; a null title yields
// that kind's default caption (AlertError gives "Error", AlertNeutral an empty caption), while a
// given title is used as is.
TEST_F(UITest, AlertsUseTheirButtonsIconsAndDefaultTitlesParentedToTheWindow) {
    TCUI ui(window);
    using Alert = int (TCUI::*)(const char*, const char*);
    struct Case { const char* what; Alert alert; const char* title; const char* caption; UINT type; };
    const Case cases[] = {
        {"error", &TCUI::AlertError, nullptr, "Error", MB_OK | MB_ICONERROR},
        {"error titled", &TCUI::AlertError, "Source Set Error", "Source Set Error", MB_OK | MB_ICONERROR},
        {"yes/no", &TCUI::AlertYesNo, nullptr, "Error", MB_YESNO},
        {"neutral", &TCUI::AlertNeutral, nullptr, "", MB_OK},
        {"information", &TCUI::AlertInfo, nullptr, "Information", MB_OK | MB_ICONINFORMATION},
        {"information titled", &TCUI::AlertInfo, "Done", "Done", MB_OK | MB_ICONINFORMATION},
    };
    for (const Case& c : cases) {
        // Cleared per case so the size check below counts only this call's boxes.
        boxes.clear();
        (ui.*c.alert)("the message", c.title);
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].owner, window) << c.what;
        EXPECT_EQ(boxes[0].text, "the message") << c.what;
        EXPECT_EQ(boxes[0].caption, c.caption) << c.what;
        EXPECT_EQ(boxes[0].type, c.type) << c.what;
    }
}

// These three alerts return the handler's value unmapped, including IDCANCEL and 0.
TEST_F(UITest, OkAlertsPassThePlatformResultThrough) {
    TCUI ui(window);
    for (int pressed : {IDOK, IDCANCEL, 0}) {
        answer = pressed;
        EXPECT_EQ(ui.AlertError("m", nullptr), pressed);
        EXPECT_EQ(ui.AlertNeutral("m", nullptr), pressed);
        EXPECT_EQ(ui.AlertInfo("m", nullptr), pressed);
    }
}

// AlertYesNo maps the button: IDYES gives 0, IDNO gives 1, and any other value, IDOK and 0
// included, gives 2.
TEST_F(UITest, YesNoGivesZeroForYesOneForNoTwoOtherwise) {
    TCUI ui(window);
    struct Case { int pressed; int result; };
    for (Case c : {Case{IDYES, 0}, Case{IDNO, 1}, Case{IDCANCEL, 2}, Case{IDOK, 2}, Case{0, 2}}) {
        answer = c.pressed;
        EXPECT_EQ(ui.AlertYesNo("Replace?", "Question"), c.result) << "button " << c.pressed;
    }
}

// With the default beep result Beep returns 1 after one logged MB_ICONEXCLAMATION beep; when that
// beep reports 0, Beep makes a second beep with 0xFFFFFFFF and returns 0.
TEST_F(UITest, BeepFallsBackToTheSimpleBeepWhenTheSoundFails) {
    TCUI ui(window);
    UINT log[4] = {};
    EXPECT_EQ(ui.Beep(), 1);
    ASSERT_EQ(StandinBeepLog(log, 4), 1);
    EXPECT_EQ(log[0], MB_ICONEXCLAMATION);

    // The log count of 2 below shows that the reset also emptied the log of the first call's beep.
    StandinReset();
    StandinSetBeepResult(0);
    EXPECT_EQ(ui.Beep(), 0);
    ASSERT_EQ(StandinBeepLog(log, 4), 2);
    EXPECT_EQ(log[0], MB_ICONEXCLAMATION);
    EXPECT_EQ(log[1], 0xFFFFFFFFu);
}

TEST_F(UITest, MenuCommandSendsOnlyItsOneCommand) {
    // With a document open, the one known command reaches the host exactly once.
    Host().NewDocument("score");
    TCUI ui(window);
    EXPECT_TRUE(ui.MenuCommand(TCUI::MENUCOMMAND_12106));
    ASSERT_EQ(Host().menuCommands.size(), 1u);
    EXPECT_EQ(Host().menuCommands[0], 12106);

    // After Reset no document is open, so even 12106 is refused, as are values outside the enum,
    // and TX_ExecuteMenuItem is never called.
    Host().Reset();
    for (int value : {1, 2, -1, 12106}) {
        EXPECT_FALSE(ui.MenuCommand(static_cast<TCUI::MENU_COMMANDS>(value))) << value;
    }
    EXPECT_EQ(Host().CallCount("TX_ExecuteMenuItem"), 0);
}

TEST_F(UITest, WindowQueriesGiveNeutralAnswersOutsidePageViewOrWithoutAWindow) {
    struct Case {
        const char* what;
        bool document, pageView;
        int16_t page;
        bool isPageView;
        int currentPage;
        // The last case has the host write 1024 bytes, more than kSize, and the answers must still
        // match those of a record of the usual size.
        std::size_t recordSize = tc::windowinfo::kSize;  // what the host writes
    };
    const Case cases[] = {
        {"page view", true, true, 5, true, 5},
        {"scroll view keeps a page number", true, false, 5, false, 0},
        {"no document window", false, true, 5, false, 0},
        {"a host writing a longer record of its own", true, true, 7, true, 7, 1024},
    };
    // Host and TCUI are rebuilt per case so no setting leaks into the next case.
    for (const Case& c : cases) {
        Host().Reset();
        if (c.document) Host().NewDocument("score");
        Host().windowInfoSize = c.recordSize;
        Host().pageView = c.pageView;
        Host().currentPage = c.page;
        Host().documentWindow = 0x00ABCDEF;
        TCUI ui(window);
        // In scroll view or without a document, the host's page 5 is ignored: IsPageView is false
        // and GetCurrentPage is 0.
        EXPECT_EQ(ui.IsPageView(), c.isPageView) << c.what;
        EXPECT_EQ(ui.GetCurrentPage(), c.currentPage) << c.what;
        EXPECT_EQ(ui.GetDocumentWindow(), c.document ? reinterpret_cast<HWND>(0x00ABCDEF) : nullptr) << c.what;
    }
}

TEST_F(UITest, RedrawDocumentRedrawsTheWholeDocumentNotTheSelection) {
    tessaro::Document& doc = Host().NewDocument("score");
    doc.AddStaff("Violin");
    doc.AddStaff("Cello");
    doc.AddMeasures(3, 4096);
    // The selection is deliberately small, so a redraw of the selection would differ from the
    // whole region of two staves and three measures.
    doc.Select(2, 2, 2, 2);
    TCUI ui(window);
    EXPECT_EQ(ui.RedrawDocument(), 1u);
    ASSERT_EQ(Host().redraws.size(), 1u);
    const tc::QREGION whole = doc.WholeRegion().ToRecord();
    // Regions are compared as raw record bytes, so every field has to match.
    EXPECT_EQ(std::memcmp(Host().redraws[0].bytes, whole.bytes, sizeof whole.bytes), 0);
}

}  // namespace
