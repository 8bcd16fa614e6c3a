// How every part of the Windows build reads the system headers: without the
// rarely used parts, and without the min and max macros that would replace
// std::min and std::max.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
