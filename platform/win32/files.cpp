// What lies under a name, as the system's file attributes tell it: a
// reparse point (a symbolic link or a junction) is not followed.
#include "platform/file_entry.h"
#include "platform/folder_hold.h"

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

// No hold is taken here, so every folder counts as held: a folder is never
// taken for one that an ended export left.
FolderHold::FolderHold(const char16_t*) {}
FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
    handle_ = other.handle_;
    other.handle_ = -1;
    return *this;
}
void FolderHold::release() { handle_ = -1; }
bool folderHeld(const char16_t*) { return true; }

}  // namespace platform
