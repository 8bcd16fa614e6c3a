// The system's own interface, as the exporter's code sees it on Windows.
//
// The exporter keeps its text in char16_t, the system's wide calls take
// wchar_t; on Windows both are UTF-16 code units of the same size. The
// system headers are therefore read with their three wide-text type names
// renamed, WCHAR, LPWSTR and LPCWSTR then name char16_t texts, and each wide
// call the exporter makes gets an overload taking char16_t that hands the
// same units to the system's call. Everything else (handles, messages,
// styles, structures, calls without text) is the system's own.
#pragma once

#include "platform/win32/lean.h"

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#define WCHAR QVX_SYSTEM_WCHAR
#define LPWSTR QVX_SYSTEM_LPWSTR
#define LPCWSTR QVX_SYSTEM_LPCWSTR
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <richedit.h>
#include <shellapi.h>
#include <winver.h>
#include <direct.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <wchar.h>
#undef WCHAR
#undef LPWSTR
#undef LPCWSTR

// The system headers' macros that are names in the host's, the exporter's and
// the tests' code: the host has a colour function of its own.
#undef RGB
#undef interface
// The 16-bit pointer qualifier, empty for decades and a common word in code.
#undef near

#include <string>
#include <vector>

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

namespace platform::win32 {
inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const char16_t* units(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* units(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }
}  // namespace platform::win32

// ---------------------------------------------------------------- files and folders
inline HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
    return FindFirstFileW(platform::win32::wide(pattern), data);
}
inline BOOL CreateDirectoryW(const char16_t* path, LPSECURITY_ATTRIBUTES security) {
    return CreateDirectoryW(platform::win32::wide(path), security);
}
inline BOOL RemoveDirectoryW(const char16_t* path) { return RemoveDirectoryW(platform::win32::wide(path)); }
inline BOOL DeleteFileW(const char16_t* path) { return DeleteFileW(platform::win32::wide(path)); }
inline BOOL MoveFileW(const char16_t* from, const char16_t* to) {
    return MoveFileW(platform::win32::wide(from), platform::win32::wide(to));
}
inline BOOL MoveFileExW(const char16_t* from, const char16_t* to, DWORD flags) {
    return MoveFileExW(platform::win32::wide(from), platform::win32::wide(to), flags);
}
inline BOOL CopyFileW(const char16_t* from, const char16_t* to, BOOL failIfExists) {
    return CopyFileW(platform::win32::wide(from), platform::win32::wide(to), failIfExists);
}
inline DWORD GetFileAttributesW(const char16_t* path) {
    return GetFileAttributesW(platform::win32::wide(path));
}
inline HANDLE CreateFileW(const char16_t* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
    return CreateFileW(platform::win32::wide(path), access, share, security, disposition, flags,
                       templateFile);
}

inline DWORD FormatMessageW(DWORD flags, const void* source, DWORD code, DWORD language, char16_t* buffer,
                            DWORD size, va_list* arguments) {
    return FormatMessageW(flags, source, code, language, platform::win32::wide(buffer), size, arguments);
}

// ---------------------------------------------------------------- text
inline DWORD CharUpperBuffW(char16_t* text, DWORD length) {
    return CharUpperBuffW(platform::win32::wide(text), length);
}

// ---------------------------------------------------------------- modules, process services
inline DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
    return GetModuleFileNameW(module, platform::win32::wide(buffer), size);
}
inline char16_t* _wgetcwd(char16_t* buffer, int size) {
    return platform::win32::units(_wgetcwd(platform::win32::wide(buffer), size));
}
inline int _wchdir(const char16_t* path) { return _wchdir(platform::win32::wide(path)); }

#include "platform/services.h"
// The command line RunProgram gives the system for program and arguments.
std::u16string BuildCommandLine(const std::u16string& program, const std::vector<std::u16string>& arguments);

// ---------------------------------------------------------------- registry
inline LONG RegOpenKeyExW(HKEY root, const char16_t* subKey, DWORD options, REGSAM access, PHKEY result) {
    return RegOpenKeyExW(root, platform::win32::wide(subKey), options, access, result);
}
inline LONG RegQueryValueW(HKEY root, const char16_t* subKey, char16_t* value, PLONG size) {
    return RegQueryValueW(root, platform::win32::wide(subKey), platform::win32::wide(value), size);
}

// ---------------------------------------------------------------- version resource
inline DWORD GetFileVersionInfoSizeW(const char16_t* fileName, DWORD* handle) {
    return GetFileVersionInfoSizeW(platform::win32::wide(fileName), handle);
}
inline BOOL GetFileVersionInfoW(const char16_t* fileName, DWORD handle, DWORD size, void* data) {
    return GetFileVersionInfoW(platform::win32::wide(fileName), handle, size, data);
}
inline BOOL VerQueryValueW(const void* block, const char16_t* subBlock, void** buffer, UINT* length) {
    return VerQueryValueW(block, platform::win32::wide(subBlock), buffer, length);
}
// The module's version resource is compiled into its file by the resource
// compiler; there is nothing to register at run time.
inline void RegisterVersionResource(HMODULE, const VS_FIXEDFILEINFO&) {}

// ---------------------------------------------------------------- windows
#include "platform/dialogs.h"
// Registers the rich edit and common-control window classes once.
void LoadDialogControlClasses();

inline HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE module,
                            LPVOID param) {
    return CreateWindowExW(exStyle, platform::win32::wide(className), platform::win32::wide(title), style, x,
                           y, width, height, parent, menu, module, param);
}
inline BOOL SetWindowTextW(HWND window, const char16_t* text) {
    return SetWindowTextW(window, platform::win32::wide(text));
}
inline int GetWindowTextW(HWND window, char16_t* buffer, int size) {
    return GetWindowTextW(window, platform::win32::wide(buffer), size);
}
inline int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
    return MessageBoxW(owner, platform::win32::wide(text), platform::win32::wide(caption), type);
}
inline HCURSOR LoadCursorW(HINSTANCE module, const char16_t* name) {
    return LoadCursorW(module, platform::win32::wide(name));
}
