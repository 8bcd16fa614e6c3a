// The host program's terminal front end of the window layer: dialogs drawn
// and answered on the terminal, the progress window as one live line.
#pragma once

#include "platform/winuser.h"

#include <memory>

// A front end on the terminal behind the given descriptors; null when they
// are not a terminal.
std::unique_ptr<WindowFrontEnd> makeTerminalFrontEnd(int inputFd, int outputFd);
