// The host program's terminal front end of the window layer: dialogs drawn
// and answered on the terminal, the progress window as one live line.
#pragma once

#include "platform/winuser.h"

#include <memory>
#include <string>

struct TerminalOptions {
    // The progress window drawn as a live line (the host program draws a
    // line of its own over every step instead).
    bool drawProgress = true;
    // Message boxes shown and waited for; without, each is answered with OK
    // unseen (the host program's one line tells the outcome anyway).
    bool showMessageBoxes = true;
};

// A front end on the terminal behind the given descriptors; null when they
// are not a terminal.
std::unique_ptr<WindowFrontEnd> makeTerminalFrontEnd(int inputFd, int outputFd,
                                                     const TerminalOptions& options = {});

// Writes the whole text to the descriptor, again after an interruption; a
// terminal that is gone ends it quietly (the outcome is told elsewhere).
void writeToTerminal(int fd, const std::string& text);
