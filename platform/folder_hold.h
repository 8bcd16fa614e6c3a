// A working folder in use. The process that made it holds it until it lets
// go or ends, however it ends: the system lets go of a killed process's
// hold. A folder nobody holds has no export working in it any more.
#pragma once

namespace platform {

class FolderHold {
public:
    FolderHold() = default;
    explicit FolderHold(const char16_t* folder);  // takes hold of it (nothing when it cannot)
    ~FolderHold() { release(); }
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    FolderHold& operator=(FolderHold&& other) noexcept;
    void release();

private:
    long handle_ = -1;
};

// True when a running process holds the folder, and whenever that cannot be
// told (a folder that cannot be opened; on Windows, where no hold is taken).
bool folderHeld(const char16_t* folder);

}  // namespace platform
