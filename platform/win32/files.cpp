// What lies under a name, as the system's file attributes tell it: a
// reparse point (a symbolic link or a junction) is not followed.
#include "platform/file_entry.h"

#include "platform/winapi.h"

namespace platform {

FileEntry fileEntry(const char16_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path || !GetFileAttributesExW(win32::wide(path), GetFileExInfoStandard, &data)) return {};
    const DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {EntryKind::Link, 0};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {EntryKind::Folder, 0};
    if (attributes & FILE_ATTRIBUTE_DEVICE) return {EntryKind::Device, 0};
    return {EntryKind::File, (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

}  // namespace platform
