// Operating-system services the exporter uses, under the names and meanings of
// the system it was written for, implemented on POSIX. Paths are UTF-16 and
// follow the platform's own conventions ('/' separates folders here); they
// become UTF-8 at the file-system edge.
#pragma once

#if defined(_WIN32)
// On Windows these are the system's own, with the exporter's text type.
#include "platform/win32/system.h"
#else

#include "platform/wintypes.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------- modules
// A module handle names one loaded shared object (the host program counts as
// the module null). The exporter module registers itself when it is loaded.
HMODULE RegisterModule(const void* addressInside);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
void DisableThreadLibraryCalls(HMODULE module);
// The host program can present another folder as that of its executable.
void SetHostExecutablePath(const std::u16string& path);

// ---------------------------------------------------------------- files and folders
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes = 0;
    WCHAR cFileName[MAX_PATH] = {};
};
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);  // exact names only
BOOL FindClose(HANDLE find);
BOOL CreateDirectoryW(LPCWSTR path, void* securityAttributes);
BOOL RemoveDirectoryW(LPCWSTR path);  // only an empty folder
BOOL DeleteFileW(LPCWSTR path);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);  // fails when the target exists
// With MOVEFILE_REPLACE_EXISTING an existing file at `to` is replaced in one
// step; both names must lie on one volume.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
DWORD GetFileAttributesW(LPCWSTR path);
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, void* overlapped);
BOOL CloseHandle(HANDLE handle);

// The calling thread's last error of these operations, and its text.
DWORD GetLastError();
void SetLastError(DWORD code);
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_BAD_FILE_TYPE = 222;
constexpr DWORD ERROR_DIRECTORY_NOT_SUPPORTED = 336;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
// The system's text for an error code; 0 when it has none.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD code, DWORD language, LPWSTR buffer, DWORD size,
                     void* arguments);

// ---------------------------------------------------------------- process services
// Current directory, flushing, calendar time and its text form.
LPWSTR _wgetcwd(LPWSTR buffer, int size);
int _wchdir(LPCWSTR path);
int _flushall();
__time64_t _time64(__time64_t* out);
// "Wed Dec 18 10:15:30 2013\n" in local time, in a buffer of its own.
LPWSTR _wctime64(const __time64_t* time);
// A fixed clock for tests; 0 returns to the real one.
void SetClockForTesting(__time64_t fixed);

#include "platform/services.h"

// The processors the process may run on, one bit each (the first 64 of
// them), and those of the machine: a process pinned to some processors
// (taskset) sees only those in its mask.
HANDLE GetCurrentProcess();
BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask);

// ---------------------------------------------------------------- registry
constexpr DWORD KEY_READ = 0x20019;
extern HKEY const HKEY_LOCAL_MACHINE;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
// Reads the default value of root\subKey; size is in bytes, in and out.
LONG RegQueryValueW(HKEY root, LPCWSTR subKey, LPWSTR value, LONG* size);
LONG RegCloseKey(HKEY key);
// The registry stand-in is a file in the text form of registry exports; an
// empty path gives an empty registry. Returns false with a reason on a bad file.
bool LoadRegistryFile(const std::u16string& path, std::u16string* error);

// ---------------------------------------------------------------- version resource
// The product version a module carries; the exporter module registers its own.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature = 0xFEEF04BD;
    DWORD dwStrucVersion = 0x00010000;
    DWORD dwFileVersionMS = 0, dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0, dwProductVersionLS = 0;
};
void RegisterVersionResource(HMODULE module, const VS_FIXEDFILEINFO& info);
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, void* data);
BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length);

// ---------------------------------------------------------------- COM
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Makes CoInitialize fail, as on a machine without the component.
void SetComAvailableForTesting(bool available);

#endif  // !_WIN32
