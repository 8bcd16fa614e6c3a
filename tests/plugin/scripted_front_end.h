// A front end that answers each modal dialog with the next step of a script
// and keeps the message boxes it was shown.
#pragma once

#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace dialogtest {

class ScriptedFrontEnd : public WindowFrontEnd {
public:
    using Step = std::function<void(HWND dialog)>;

    ScriptedFrontEnd() : previous_(SetWindowFrontEnd(this)) {}
    ~ScriptedFrontEnd() override { SetWindowFrontEnd(previous_); }

    int messageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT) override {
        boxes.push_back({caption, text});
        return IDOK;
    }
    void runModal(HWND dialog) override {
        ++modalRuns;
        if (script.empty()) {
            ADD_FAILURE() << "a modal dialog opened that the script does not expect";
            return;
        }
        Step step = std::move(script.front());
        script.pop_front();
        step(dialog);
    }
    void windowChanged(HWND window) override {
        if (onChange) onChange(window);
    }

    std::deque<Step> script;  // one step per modal dialog, in the order they open
    std::function<void(HWND)> onChange;
    std::vector<std::pair<std::u16string, std::u16string>> boxes;  // caption, text
    int modalRuns = 0;

private:
    WindowFrontEnd* previous_;
};

inline void command(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, WPARAM(id), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// What a click on an automatic check box does: it flips, then tells the dialog.
inline void clickCheckBox(HWND dialog, int id) {
    HWND box = GetDlgItem(dialog, id);
    UINT state = UINT(SendMessageW(box, BM_GETCHECK, 0, 0));
    SendMessageW(box, BM_SETCHECK, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    command(dialog, id);
}

inline std::u16string windowText(HWND window) {
    WCHAR buffer[512] = {};
    int n = GetWindowTextW(window, buffer, 512);
    return std::u16string(buffer, size_t(n));
}

}  // namespace dialogtest
