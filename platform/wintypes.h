// The basic types of the operating-system interface the exporter was written
// against, declared here for POSIX. Wide characters are UTF-16 code units.
#pragma once

#if defined(_WIN32)
// On Windows these are the system's own, with the exporter's text type.
#include "platform/win32/system.h"
#else

#include <cstdint>

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using HRESULT = std::int32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPVOID = void*;
using __time64_t = std::int64_t;

struct Window;  // the window layer's own record
using HWND = Window*;
struct ModuleRecord;
using HMODULE = ModuleRecord*;
using HINSTANCE = HMODULE;
using HANDLE = void*;
using HCURSOR = void*;
struct RegistryKey;
using HKEY = RegistryKey*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

constexpr DWORD MAX_PATH = 260;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

inline WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xffff); }
inline WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xffff); }
inline LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>((DWORD(hi) << 16) | lo); }

struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

#endif  // !_WIN32
