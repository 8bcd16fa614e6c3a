// The window layer itself: what happens without a front end that answers,
// failures to build a dialog, the progress bar's messages, stale handles.
#include "export/exporter.h"
#include "plugin/dialogs.h"
#include "plugin/plugin.h"
#include "scripted_front_end.h"
#include "support/support.h"

#include <gtest/gtest.h>

using namespace dialogtest;

namespace {

// Checks the window functions that the dialogs are built on, from message boxes and modal dialogs
// down to single controls and handles. Tests without a ScriptedFrontEnd get the default front
// end's answers; the others install one as a local, and its destructor puts the previous one back.
// Windows belong to the layer and not to a test, and some tests expect that none exist, so a test
// destroys what it creates.
class WindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override { qvxtest::useTestProgramAsModule(); }
};

TEST_F(WindowLayerTest, DefaultFrontEndWritesMessageBoxesToStandardError) {
    ::testing::internal::CaptureStderr();
    int answer = MessageBoxW(nullptr, u"Done.\r\n\r\nLog file written to: /out/scene.qvx.log",
                             u"Quorvix Exporter", MB_OK);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // Carriage returns are dropped, line feeds stay, and one line feed closes the text.
    EXPECT_EQ(err, "Quorvix Exporter\nDone.\n\nLog file written to: /out/scene.qvx.log\n");

    ::testing::internal::CaptureStderr();
    MessageBoxW(nullptr, u"Done.\r\n\r\nLog: x", u"Done.\r\n\r\nLog: x", MB_OK);
    // In the caption the whole run of line breaks becomes one space, while the same string as text
    // keeps its blank line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Done. Log: x\nDone.\n\nLog: x\n")
        << "a caption is one line";
}

TEST_F(WindowLayerTest, DefaultFrontEndCancelsModalDialogs) {
    QVXExportPlugin plugin;
    plugin.singleObject = 1;
    // The options dialog answers Cancel with its own result, 0. That tells it apart from the
    // IDCANCEL the layer supplies when a dialog is still open after its front end returns.
    EXPECT_EQ(DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, optionsDlgProc,
                              reinterpret_cast<LPARAM>(&plugin)),
              0);
    EXPECT_EQ(plugin.singleObject, 1);
    // The About box ignores Cancel; the layer still ends it rather than wait.
    EXPECT_EQ(DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, aboutDlgProc, 0), IDCANCEL);
    EXPECT_TRUE(GetAllWindows().empty());
}

TEST_F(WindowLayerTest, AFrontEndThatGivesUpEndsTheDialogWithCancel) {
    ScriptedFrontEnd frontEnd;
    QVXExportPlugin plugin;
    // The step flips the box and returns without pressing OK or Cancel, so the dialog is still
    // open when runModal comes back.
    frontEnd.script.push_back([](HWND d) { clickCheckBox(d, IDC_SINGLE_OBJECT); });
    EXPECT_EQ(DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, optionsDlgProc,
                              reinterpret_cast<LPARAM>(&plugin)),
              IDCANCEL);
    EXPECT_EQ(plugin.singleObject, 1);
}

TEST_F(WindowLayerTest, DialogsThatCannotBeBuiltFail) {
    ScriptedFrontEnd frontEnd;
    // No template has this number. The modal call reports that with -1 and the modeless one with a
    // null handle.
    EXPECT_EQ(DialogBoxParamW(hInstance, MAKEINTRESOURCEW(999), nullptr, optionsDlgProc, 0), -1);
    EXPECT_EQ(CreateDialogParamW(hInstance, MAKEINTRESOURCEW(999), nullptr, optionsDlgProc, 0), nullptr);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, optionsDlgProc, 0), -1)
        << "templates belong to their module";

    // Changes a copy under a number of its own, so the About template itself stays usable. The bad
    // class is on the second item, so a control may already exist when building fails.
    DialogTemplate t = aboutDialogTemplate();
    t.resourceId = 998;
    t.items[1].className = u"RichEdit50W";  // a class nobody registered
    RegisterDialogTemplate(hInstance, t);
    EXPECT_EQ(DialogBoxParamW(hInstance, MAKEINTRESOURCEW(998), nullptr, aboutDlgProc, 0), -1);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // Each failure came before the front end was asked to run a dialog.
    EXPECT_EQ(frontEnd.modalRuns, 0);
    EXPECT_TRUE(GetAllWindows().empty()) << "a failed dialog leaves no controls behind";
}

TEST_F(WindowLayerTest, ProgressBarMessages) {
    HWND bar = CreateWindowExW(0, u"msctls_progress32", nullptr, WS_VISIBLE, 0, 0, 100, 17, nullptr, nullptr,
                               nullptr, nullptr);
    EXPECT_EQ(GetProgressState(bar).high, 100) << "the control's own default range";
    // The answer is the previous range, packed as low and high words.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(2, 6)), MAKELPARAM(0, 100));
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 2) << "the position moves into the range";
    // Answers the previous step, 10 by default. The step and position messages below likewise
    // return the old value, so each change is confirmed by a separate PBM_GETPOS.
    EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 3, 0), 10);
    EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 5);
    SendMessageW(bar, PBM_STEPIT, 0, 0);  // 8 is past the end: it starts over
    // 5 + 3 is 8, which is 2 past the end at 6, and 2 on from the low end at 2 gives 4.
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 4);
    // Setting a position clamps where stepping wraps: 50 becomes 6, and the 0 below becomes 2.
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 50, 0), 4);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 6);
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 2);
    DestroyWindow(bar);
}

TEST_F(WindowLayerTest, DestroyedWindowsAreGoneForGood) {
    HWND dialog = CreateDialogParamW(hInstance, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, aboutDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND ok = GetDlgItem(dialog, IDOK);
    // WS_POPUP makes the dialog this window's owner and not its container. GetParent still names
    // the dialog, but the child count below stays at the template's two controls.
    HWND owned =
        CreateWindowExW(0, u"Static", u"owned", WS_POPUP, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetParent(owned), dialog);
    EXPECT_EQ(GetChildWindows(dialog).size(), 2u);
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(ok)) << "children go with their dialog";
    EXPECT_FALSE(IsWindow(owned)) << "and so do the windows it owns";
    EXPECT_FALSE(DestroyWindow(dialog));
    // Calls on a stale handle answer zero, null or FALSE and must not crash.
    EXPECT_EQ(SendMessageW(ok, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(GetDlgItem(dialog, IDOK), nullptr);
    EXPECT_FALSE(SetWindowTextW(ok, u"x"));
    // A new window never takes an old handle.
    HWND fresh = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(fresh, dialog);
    EXPECT_NE(fresh, ok);
    DestroyWindow(fresh);
}

TEST_F(WindowLayerTest, TextsUserDataAndChecks) {
    HWND button = CreateWindowExW(0, u"button", u"Tick", BS_AUTOCHECKBOX, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(button, nullptr) << "class names ignore case";
    WCHAR small[3];
    EXPECT_EQ(GetWindowTextW(button, small, 3), 2);
    EXPECT_EQ(std::u16string(small), u"Ti") << "cut to the buffer, terminated";
    // Each call returns the value it replaces: 0 at first, then 42.
    EXPECT_EQ(SetWindowLongPtrW(button, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(SetWindowLongPtrW(button, GWLP_USERDATA, 7), 42);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_USERDATA), 7);
    SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
    DestroyWindow(button);
}

TEST_F(WindowLayerTest, ActiveWindowIsTheNewestVisibleTopLevelWindow) {
    // Holds only if the tests before this one left no visible top-level window.
    EXPECT_EQ(GetActiveWindow(), nullptr);
    HWND main = CreateWindowExW(0, u"Static", u"main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
    EXPECT_EQ(GetActiveWindow(), main);
    HWND hidden =
        CreateWindowExW(0, u"Static", u"hidden", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The hidden window is newer but does not count until it is shown.
    EXPECT_EQ(GetActiveWindow(), main);
    ShowWindow(hidden, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), hidden);
    DestroyWindow(hidden);
    EXPECT_EQ(GetActiveWindow(), main);
    DestroyWindow(main);
}

TEST_F(WindowLayerTest, CursorsAndSystemMetrics) {
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(wait, arrow);
    // System cursors are shared, so loading one again gives the same handle.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
    // Keeps the cursor that was set before, so that it can be put back below.
    HCURSOR before = SetCursor(wait);
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(SetCursor(arrow), wait);
    SetCursor(before);
    EXPECT_EQ(GetSystemMetrics(SM_CYVSCROLL), 17);
}

}  // namespace
