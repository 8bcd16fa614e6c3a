// What lies under a name. The exporter's folders ask this instead of the
// system's own calls, whose answers differ from system to system.
#pragma once

namespace platform {

enum class EntryKind { Missing, File, Folder, Link, Pipe, Device, Other };

struct FileEntry {
    EntryKind kind = EntryKind::Missing;
    unsigned long long size = 0;  // the bytes of a file; 0 for anything else
};

// The entry under path, a link at its end looked at itself rather than
// followed: a name that cannot be looked at counts as missing.
FileEntry fileEntry(const char16_t* path);

}  // namespace platform
