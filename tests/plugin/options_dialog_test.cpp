// The options dialog and the About box, driven through the window layer the
// way a user drives them: clicks become the messages a click sends.
#include "export/exporter.h"
#include "plugin/dialogs.h"
#include "plugin/plugin.h"
#include "scripted_front_end.h"
#include "support/support.h"

#include "platform/winapi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { qvxtest::useTestProgramAsModule(); }

    // The plugin travels as the creation parameter, and the first test checks that the dialog
    // keeps it as its user data. The call is modal: it returns the dialog's result only after a
    // script has answered, so the script must be queued before.
    INT_PTR showOptions(HWND owner = nullptr) {
        return DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_OPTIONS), owner, optionsDlgProc,
                               reinterpret_cast<LPARAM>(&plugin));
    }

    // New for each test, with singleObject starting at 1. Tests that do not set the option count
    // on that, for instance when one click is expected to leave 0.
    QVXExportPlugin plugin;
    // Scripts are used up in the order they were pushed, one for each modal dialog that opens.
    ScriptedFrontEnd frontEnd;
};

TEST_F(OptionsDialogTest, OpensWithTheCheckBoxShowingTheObjectsOption) {
    for (int start : {1, 0}) {
        plugin.singleObject = start;
        // 99 is neither BST_CHECKED nor BST_UNCHECKED, so a script that did not run cannot pass
        // for an answer.
        UINT shown = 99;
        // Captures by reference, which works because showOptions runs the script while these
        // locals are still in scope.
        frontEnd.script.push_back([&](HWND dialog) {
            shown = IsDlgButtonChecked(dialog, IDC_SINGLE_OBJECT);
            EXPECT_EQ(GetWindowLongPtrW(dialog, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&plugin));
            EXPECT_EQ(windowText(dialog), u"Quorvix Export Options");
            command(dialog, IDOK);
        });
        EXPECT_EQ(showOptions(), 1);
        EXPECT_EQ(shown, start == 1 ? BST_CHECKED : BST_UNCHECKED) << "singleObject " << start;
        EXPECT_EQ(plugin.singleObject, start) << "OK without a change keeps the option";
    }
}

// One way of leaving the dialog: the option before, whether the box is clicked first, the answer,
// then the dialog's result and the option expected afterwards.
struct Answer {
    const char* name;
    int start;
    bool toggle;
    void (*answer)(HWND dialog);
    INT_PTR result;
    int singleObjectAfter;
};

// Plain functions, since Answer holds an ordinary function pointer.
void pressOk(HWND d) { command(d, IDOK); }
void pressCancel(HWND d) { command(d, IDCANCEL); }
// The close box sends WM_CLOSE rather than a command, and has to end in the same result as Cancel,
// 0.
void closeBox(HWND d) { SendMessageW(d, WM_CLOSE, 0, 0); }

class OptionsAnswerTest : public OptionsDialogTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(OptionsAnswerTest, OkStoresTheBoxCancelAndCloseLeaveIt) {
    const Answer& a = GetParam();
    plugin.singleObject = a.start;
    frontEnd.script.push_back([&](HWND dialog) {
        // The click changes only the control. The option must follow on OK and keep its old value
        // on the other ways out.
        if (a.toggle) clickCheckBox(dialog, IDC_SINGLE_OBJECT);
        a.answer(dialog);
    });
    EXPECT_EQ(showOptions(), a.result);
    EXPECT_EQ(plugin.singleObject, a.singleObjectAfter);
    EXPECT_TRUE(GetAllWindows().empty()) << "the dialog is gone afterwards";
}

// OkCleared starts at 1, unticks the box and presses OK, giving result 1 and option 0.
// CancelCleared does the same but cancels, giving result 0 and option 1. The names become part of
// the test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, OptionsAnswerTest,
                         ::testing::Values(Answer{"OkUnchanged", 1, false, pressOk, 1, 1},
                                           Answer{"OkCleared", 1, true, pressOk, 1, 0},
                                           Answer{"OkTicked", 0, true, pressOk, 1, 1},
                                           Answer{"CancelCleared", 1, true, pressCancel, 0, 1},
                                           Answer{"CancelTicked", 0, true, pressCancel, 0, 0},
                                           Answer{"CloseBoxCleared", 1, true, closeBox, 0, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(OptionsDialogTest, TheNextDialogOpensWithTheStoredChoice) {
    UINT second = 99;
    // The first dialog unticks the box and stores 0. The second one reads it back from the plugin
    // and cancels.
    frontEnd.script.push_back([](HWND d) {
        clickCheckBox(d, IDC_SINGLE_OBJECT);
        command(d, IDOK);
    });
    frontEnd.script.push_back([&](HWND d) {
        second = IsDlgButtonChecked(d, IDC_SINGLE_OBJECT);
        command(d, IDCANCEL);
    });
    EXPECT_EQ(showOptions(), 1);
    EXPECT_EQ(showOptions(), 0);
    EXPECT_EQ(second, BST_UNCHECKED);
    EXPECT_EQ(plugin.singleObject, 0);
}

TEST_F(OptionsDialogTest, ControlsComeFromTheTemplateWithTheAboutButtonHidden) {
    frontEnd.script.push_back([](HWND d) {
        EXPECT_TRUE(IsWindowVisible(d));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, IDOK)));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, IDCANCEL)));
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, IDC_SINGLE_OBJECT)));
        // The button exists but is hidden, as its template entry lacks WS_VISIBLE. Its command can
        // still be sent, which is how the About box is opened further down.
        ASSERT_NE(GetDlgItem(d, IDC_ABOUT_BUTTON), nullptr);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDC_ABOUT_BUTTON)));
        EXPECT_EQ(windowText(GetDlgItem(d, IDC_SINGLE_OBJECT)), u"Export as single object");
        // Dialog units become pixels with the 8x16 base unit of the dialog font.
        RECT client, box;
        // A horizontal dialog unit is a quarter of the base width, 8 / 4 = 2 pixels, and a
        // vertical one an eighth of the height, 16 / 8 = 2. The client area of 194 by 60 units is
        // thus 388 by 120 pixels.
        GetClientRect(d, &client);
        GetWindowRect(GetDlgItem(d, IDC_SINGLE_OBJECT), &box);
        EXPECT_EQ(client.right, 194 * 2);
        EXPECT_EQ(client.bottom, 60 * 2);
        EXPECT_EQ(box.left, 11 * 2);
        EXPECT_EQ(box.top, 12 * 2);
        EXPECT_EQ(box.right - box.left, 178 * 2);
        command(d, IDOK);
    });
    showOptions();
}

TEST_F(OptionsDialogTest, IsCentredOnItsOwner) {
    HWND owner = CreateWindowExW(0, u"Static", u"main", WS_POPUP | WS_VISIBLE, 100, 50, 600, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    // Filled in by the script, because the dialog's window no longer exists once showOptions
    // returns.
    RECT placed{};
    frontEnd.script.push_back([&](HWND d) {
        EXPECT_EQ(GetParent(d), owner);
        GetWindowRect(d, &placed);
        command(d, IDOK);
    });
    showOptions(owner);
    DestroyWindow(owner);
    // Centres are compared, not corners, so the size of the dialog does not matter. The owner's
    // centre lies at (400, 250).
    EXPECT_EQ((placed.left + placed.right) / 2, 100 + 600 / 2);
    EXPECT_EQ((placed.top + placed.bottom) / 2, 50 + 400 / 2);
}

// ---------------------------------------------------------------- the About box

TEST_F(OptionsDialogTest, CommandFifteenOpensTheAboutBoxWhichOnlyOkCloses) {
    // The two scripts nest. The first belongs to the options dialog and sends the About command;
    // the About box then runs the second script to its end before that command returns. The flags
    // carry what was seen inside out to the checks below.
    HWND options = nullptr, about = nullptr;
    std::u16string shownText;
    bool openAfterCancel = false, openAfterClose = false, optionsOpenAfterAbout = false;
    frontEnd.script.push_back([&](HWND d) {
        options = d;
        command(d, IDC_ABOUT_BUTTON);
        // An ended dialog can still be a window while its script runs, so both conditions are
        // needed to call it open.
        optionsOpenAfterAbout = IsWindow(d) && !IsDialogEnded(d);
        // Changes the box and then cancels, so the expected result is 0 and singleObject keeps its
        // 1.
        clickCheckBox(d, IDC_SINGLE_OBJECT);
        command(d, IDCANCEL);
    });
    frontEnd.script.push_back([&](HWND d) {
        about = d;
        EXPECT_EQ(windowText(d), u"About Quorvix Exporter");
        EXPECT_EQ(GetParent(d), options) << "owned by the active window, the options dialog";
        // Copied while the box is open, since the control goes away with it.
        shownText = GetRichEditText(GetDlgItem(d, IDC_ABOUT_TEXT));
        command(d, IDCANCEL);  // the Escape key
        openAfterCancel = IsWindow(d) && !IsDialogEnded(d);
        SendMessageW(d, WM_CLOSE, 0, 0);
        openAfterClose = IsWindow(d) && !IsDialogEnded(d);
        command(d, IDOK);
        EXPECT_TRUE(IsDialogEnded(d));
    });
    EXPECT_EQ(showOptions(), 0);
    // The options dialog and the About box inside it, each run once.
    EXPECT_EQ(frontEnd.modalRuns, 2);
    EXPECT_TRUE(openAfterCancel) << "IDCANCEL must not close the About box";
    EXPECT_TRUE(openAfterClose);
    EXPECT_TRUE(optionsOpenAfterAbout);
    EXPECT_FALSE(IsWindow(about));
    EXPECT_EQ(plugin.singleObject, 1) << "the About box changes nothing";
    // about.rtf beside the module, shown as plain text.
    EXPECT_NE(shownText.find(u"Quorvix Exporter"), std::u16string::npos);
    // Backslashes and braces are RTF markup; none may be left in the text shown.
    EXPECT_EQ(shownText.find_first_of(u"\\{}"), std::u16string::npos);
    EXPECT_EQ(shownText.find(u"MS Sans Serif"), std::u16string::npos) << "the font table is skipped";
}

// A module whose folder holds no about.rtf: the box opens all the same, empty.
TEST_F(OptionsDialogTest, AboutBoxOpensEmptyWithoutTheFile) {
    qvxtest::TempDir lone;
    // The module is copied alone into an empty folder, so a search beside it finds no about.rtf.
    fs::copy_file(qvxtest::binDir() / "qvx.dle", lone / "qvx.dle");
    void* module = dlopen((lone / "qvx.dle").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // hInstance is shared by the whole process. It is saved here and put back below, or later
    // dialogs would look to the copied module.
    HINSTANCE ownModule = hInstance;
    // The address of an exported symbol lies inside the copy, which gives the copy a handle of its
    // own.
    hInstance = RegisterModule(dlsym(module, "LibDescription"));
    // The dialog is opened with the new handle, so the resources have to be registered under it
    // first.
    registerModuleResources(hInstance);
    bool opened = false;
    // Starts as a text that differs from the empty one expected, so an unread control does not
    // pass.
    std::u16string shown = u"unset";
    frontEnd.script.push_back([&](HWND d) {
        opened = true;
        shown = GetRichEditText(GetDlgItem(d, IDC_ABOUT_TEXT));
        command(d, IDOK);
    });
    INT_PTR result = DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, aboutDlgProc, 0);
    // Put back before the copy is unloaded, so that hInstance does not go on naming a module that
    // is gone.
    hInstance = ownModule;
    dlclose(module);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(opened);
    EXPECT_EQ(shown, u"");
}

TEST(DialogTemplates, MatchTheResourceTables) {
    struct Item {
        int id;
        const char16_t* className;
        const char16_t* text;
        short x, y, cx, cy;
        DWORD style;
    };
    // A template as the plugin builds it, next to the values it must have. The ids are plain
    // numbers and do not depend on the IDC names.
    struct Expected {
        DialogTemplate actual;
        int resourceId;
        DWORD style, exStyle;
        const char16_t* caption;
        short cx, cy;
        std::vector<Item> items;
    };
    const DWORD child = WS_CHILD, visible = WS_VISIBLE;
    const Expected tables[] = {
        {optionsDialogTemplate(),
         133,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
         WS_EX_TOOLWINDOW | WS_EX_CONTEXTHELP,
         u"Quorvix Export Options",
         194,
         60,
         {{1, u"Button", u"OK", 99, 41, 42, 12, child | visible | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
          {2, u"Button", u"Cancel", 146, 41, 42, 12, child | visible | WS_TABSTOP | BS_PUSHBUTTON},
          {15, u"Button", u"About", 10, 41, 52, 12, child | WS_TABSTOP},
          {17, u"Button", u"Export as single object", 11, 12, 178, 15,
           child | visible | WS_TABSTOP | BS_AUTOCHECKBOX}}},
        {aboutDialogTemplate(),
         132,
         WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
         0,
         u"About Quorvix Exporter",
         230,
         124,
         {{1, u"Button", u"OK", 80, 103, 50, 14, child | visible | WS_TABSTOP | BS_DEFPUSHBUTTON},
          {16, u"RichEdit20A", u"", 6, 7, 216, 89,
           child | visible | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
               ES_DISABLENOSCROLL}}},
    };
    for (const Expected& e : tables) {
        SCOPED_TRACE(e.resourceId);
        const DialogTemplate& t = e.actual;
        EXPECT_EQ(t.resourceId, e.resourceId);
        EXPECT_EQ(t.style, e.style);
        EXPECT_EQ(t.exStyle, e.exStyle);
        EXPECT_EQ(t.caption, e.caption);
        // The templates give no position of their own.
        EXPECT_EQ(t.x, 0);
        EXPECT_EQ(t.y, 0);
        EXPECT_EQ(t.cx, e.cx);
        EXPECT_EQ(t.cy, e.cy);
        EXPECT_EQ(t.pointSize, 8);
        EXPECT_EQ(t.font, u"MS Sans Serif");
        // Ends the test on unequal counts, as the loop below indexes both lists.
        ASSERT_EQ(t.items.size(), e.items.size());
        // Items are compared by position, so their order counts as well; in a Windows dialog it is
        // also the tab order.
        for (size_t i = 0; i < e.items.size(); ++i) {
            SCOPED_TRACE(e.items[i].id);
            const DialogItemTemplate& a = t.items[i];
            const Item& x = e.items[i];
            EXPECT_EQ(a.id, x.id);
            EXPECT_EQ(a.className, x.className);
            EXPECT_EQ(a.text, x.text);
            EXPECT_EQ(a.x, x.x);
            EXPECT_EQ(a.y, x.y);
            EXPECT_EQ(a.cx, x.cx);
            EXPECT_EQ(a.cy, x.cy);
            EXPECT_EQ(a.style, x.style);
        }
    }
}

}  // namespace
