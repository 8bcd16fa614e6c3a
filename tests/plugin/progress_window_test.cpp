// The progress window: its template, the bar made in code along the bottom,
// the range from the scene's node count, steps, label, and its end.
#include "export/exporter.h"
#include "export/progress.h"
#include "host/interface.h"
#include "platform/winapi.h"
#include "plugin/plugin.h"
#include "scripted_front_end.h"
#include "support/support.h"

#include <gtest/gtest.h>

using namespace dialogtest;

namespace {

// Opens the exporter's progress window, steps and relabels it through free functions, and reads it
// back through the shared handles progressDialog and progressBar. createProgressWindow sets both
// handles and destroyProgressWindow clears them, so a window left open would still be there for
// the next test. The frontEnd member replaces the installed window front end for the length of a
// test, and its empty script turns a modal dialog into a failure. Its onChange hook lets the last
// test watch a window that exists only while Exporter::run is working.
class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override { qvxtest::useTestProgramAsModule(); }
    // Runs even after a failed ASSERT, and before the members go, so frontEnd is still installed
    // while the window is destroyed.
    void TearDown() override { destroyProgressWindow(); }

    void addChildren(INode* parent, int n) {
        for (int i = 0; i < n; ++i) parent->AddChild(u"node");
    }
    std::u16string label() const { return windowText(GetDlgItem(progressDialog, IDC_PROGRESS_LABEL)); }

    Scene scene;
    Exporter exporter;
    ScriptedFrontEnd frontEnd;
};

TEST_F(ProgressWindowTest, RangeCountsEveryNodeWithTheRootAndStepsByOne) {
    addChildren(scene.root(), 3);
    createProgressWindow(exporter, scene.root());
    ASSERT_NE(progressDialog, nullptr);
    ASSERT_NE(progressBar, nullptr);
    EXPECT_EQ(GetWindowClassName(progressBar), u"msctls_progress32");
    EXPECT_EQ(GetParent(progressBar), progressDialog);
    EXPECT_EQ(GetWindowStyle(progressBar), WS_CHILD | WS_VISIBLE);
    EXPECT_TRUE(IsWindowVisible(progressDialog));
    ProgressState p = GetProgressState(progressBar);
    EXPECT_EQ(p.low, 0);
    // Three children and the root make 4.
    EXPECT_EQ(p.high, 4);
    EXPECT_EQ(p.step, 1);
    EXPECT_EQ(p.position, 0);
    for (int i = 1; i <= 4; ++i) {
        stepProgress(exporter);
        EXPECT_EQ(GetProgressState(progressBar).position, i);
    }
}

TEST_F(ProgressWindowTest, LabelStartsAsOneSpaceAndShowsTheNodeName) {
    createProgressWindow(exporter, scene.root());
    EXPECT_EQ(windowText(GetDlgItem(progressDialog, IDC_PROGRESS_CAPTION)), u"Processing:");
    // The template gives this control the text "...", so creation must have replaced it.
    EXPECT_EQ(label(), u" ");
    setProgressLabel(exporter, u"Box001");
    EXPECT_EQ(label(), u"Box001");
    // The same change by message: the text pointer travels in LPARAM, and TRUE says the dialog
    // handled it.
    EXPECT_EQ(SendMessageW(progressDialog, MSG_SET_PROGRESS_LABEL, 0, reinterpret_cast<LPARAM>(u"Sphere001")),
              TRUE);
    EXPECT_EQ(label(), u"Sphere001");
}

TEST_F(ProgressWindowTest, CountsBeyondSixteenBitsKeepTheirLowBits) {
    INode* group = scene.root()->AddChild(u"group");
    // The root and the group are two of the 70000 nodes, so 69998 go in here. They sit one level
    // down, which makes the count depend on the whole tree and not on the root's own children.
    addChildren(group, 70000 - 2);
    createProgressWindow(exporter, scene.root());
    // 70000 is 65536 + 4464, so the bar ends at 4464. PBM_SETRANGE packs its two limits into
    // 16-bit words.
    EXPECT_EQ(GetProgressState(progressBar).high, 70000 & 0xFFFF);
}

TEST_F(ProgressWindowTest, BarRunsAlongTheBottomWithEightPixelMargins) {
    createProgressWindow(exporter, scene.root());
    RECT client, bar;
    ASSERT_TRUE(GetClientRect(progressDialog, &client));
    ASSERT_TRUE(GetWindowRect(progressBar, &bar));
    EXPECT_EQ(client.right, 190 * 2);
    EXPECT_EQ(client.bottom, 50 * 2);
    EXPECT_EQ(bar.bottom - bar.top, 17);
    // In a client area of 380 by 100 these margins put the bar at x 8 to 372 and y 75 to 92.
    EXPECT_EQ(bar.left - client.left, 8);
    EXPECT_EQ(client.right - bar.right, 8);
    EXPECT_EQ(client.bottom - bar.bottom, 8);
}

TEST_F(ProgressWindowTest, DestroyingClearsTheHandlesAndRemovesBothWindows) {
    createProgressWindow(exporter, scene.root());
    // Copies, because the call below sets the shared handles to null and IsWindow needs the old
    // values.
    HWND dialog = progressDialog, bar = progressBar;
    destroyProgressWindow();
    EXPECT_EQ(progressDialog, nullptr);
    EXPECT_EQ(progressBar, nullptr);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(bar));
    destroyProgressWindow();  // nothing left to destroy
}

TEST_F(ProgressWindowTest, ACommandEndsTheWindowAndTheExportGoesOn) {
    for (int id : {IDOK, IDCANCEL}) {
        createProgressWindow(exporter, scene.root());
        HWND dialog = progressDialog, bar = progressBar;
        EXPECT_EQ(SendMessageW(dialog, WM_COMMAND, WPARAM(id), 0), TRUE);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_FALSE(IsWindow(bar)) << "the bar goes with its dialog";
        EXPECT_EQ(progressDialog, nullptr);
        EXPECT_EQ(progressBar, nullptr);
        // The export keeps making these calls after the window was dismissed, so with null handles
        // they must do nothing.
        stepProgress(exporter);
        setProgressLabel(exporter, u"later");
        destroyProgressWindow();
    }
    createProgressWindow(exporter, scene.root());
    EXPECT_EQ(SendMessageW(progressDialog, WM_COMMAND, 3, 0), FALSE) << "other commands do nothing";
    EXPECT_TRUE(IsWindow(progressDialog));
}

TEST_F(ProgressWindowTest, TemplateMatchesTheResourceTable) {
    DialogTemplate t = progressDialogTemplate();
    EXPECT_EQ(t.resourceId, 13);
    EXPECT_EQ(t.style, WS_POPUP | WS_VISIBLE | WS_BORDER | DS_CENTER | DS_SETFONT);
    EXPECT_EQ(t.cx, 190);
    EXPECT_EQ(t.cy, 50);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.font, u"MS Sans Serif");
    ASSERT_EQ(t.items.size(), 2u);
    const DWORD style = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP;
    // The label starts at x 60, past the caption's end at 9 + 46 = 55, and both ignore word wrap,
    // so a long node name stays on one line.
    const DialogItemTemplate expected[] = {{18, u"Static", u"Processing:", 9, 9, 46, 12, style},
                                           {14, u"Static", u"...", 60, 9, 119, 12, style}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(t.items[i].id, expected[i].id);
        EXPECT_EQ(t.items[i].className, expected[i].className);
        EXPECT_EQ(t.items[i].text, expected[i].text);
        EXPECT_EQ(t.items[i].x, expected[i].x);
        EXPECT_EQ(t.items[i].y, expected[i].y);
        EXPECT_EQ(t.items[i].cx, expected[i].cx);
        EXPECT_EQ(t.items[i].cy, expected[i].cy);
        EXPECT_EQ(t.items[i].style, expected[i].style);
    }
}

// A whole export: the bar is full when the walk ends, and the window is gone.
TEST_F(ProgressWindowTest, AnExportFillsTheBarAndEndsWithoutTheWindow) {
    qvxtest::TempDir out, appDir;
    // No archiver: the package stays a folder, and no outside program runs.
    SetHostExecutablePath(qvxtest::u16(appDir.path() / "qvxhost"));
    std::u16string error;
    ASSERT_TRUE(LoadRegistryFile(u"", &error));
    for (const char16_t* name : {u"Box001", u"Box002", u"Box003"}) {
        scene.root()->AddChild(name)->SetObject(qvxtest::addBoxMesh(scene));
    }
    ProgressState last;
    std::u16string lastLabel;
    bool sawBar = false;
    // State is copied at every change because run() removes the window before it returns. The
    // checks on progressBar and progressDialog matter since other windows may report changes too.
    frontEnd.onChange = [&](HWND w) {
        if (w == progressBar && IsWindow(w)) {
            last = GetProgressState(w);
            sawBar = true;
        }
        if (progressDialog && w == GetDlgItem(progressDialog, IDC_PROGRESS_LABEL)) {
            lastLabel = windowText(w);
        }
    };
    Interface ip(scene);
    QVXExportPlugin plugin;
    std::u16string output = qvxtest::u16(out.path() / "scene.qvx");
    EXPECT_EQ(exporter.run(output.c_str(), ip, plugin, TRUE), 1);
    // The hook refers to locals of this test, while frontEnd lives on into TearDown. Left set, a
    // later window change would write to variables that are gone.
    frontEnd.onChange = nullptr;
    SetHostExecutablePath(u"");
    EXPECT_TRUE(sawBar);
    EXPECT_EQ(last.high, 4);
    EXPECT_EQ(last.position, 4);
    EXPECT_EQ(lastLabel, u"Box003");
    EXPECT_EQ(progressDialog, nullptr);
    EXPECT_EQ(progressBar, nullptr);
    EXPECT_TRUE(GetAllWindows().empty());
}

}  // namespace
