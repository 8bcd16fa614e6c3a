// Placeholder until the terminal front end lands: no terminal use yet.
#include "host/qvxhost/terminal_ui.h"
std::unique_ptr<WindowFrontEnd> makeTerminalFrontEnd(int, int) { return nullptr; }
