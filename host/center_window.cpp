// Window centring, as the host offers it to plug-ins for their dialogs.
#include "host/interface.h"

#include "platform/winuser.h"

#include <algorithm>

void CenterWindow(HWND window, HWND parent) {
    RECT own;
    if (!GetWindowRect(window, &own)) return;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (parent) GetWindowRect(parent, &area);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    // Keep the whole window on the screen when the parent lies near an edge.
    x = std::clamp(x, 0, std::max(0, int(GetSystemMetrics(SM_CXSCREEN)) - width));
    y = std::clamp(y, 0, std::max(0, int(GetSystemMetrics(SM_CYSCREEN)) - height));
    MoveWindow(window, x, y, width, height, TRUE);
}
