// Bitmaps and file paths of the host. Paths use the platform's conventions.
#pragma once

#include "host/strclass.h"

namespace MaxSDK::AssetManagement {
class AssetUser {
public:
    AssetUser() = default;
    explicit AssetUser(const MSTR& fileName) : fileName_(fileName) {}
    const MSTR& GetFileName() const { return fileName_; }

private:
    MSTR fileName_;
};
}  // namespace MaxSDK::AssetManagement

class BitmapInfo {
public:
    BitmapInfo() = default;
    explicit BitmapInfo(const MCHAR* name) : name_(name) {}
    const MCHAR* Name() const { return name_.data(); }
    void SetName(const MCHAR* name) { name_ = name; }
    const MaxSDK::AssetManagement::AssetUser& GetAsset() const { return asset_; }
    void SetAsset(const MaxSDK::AssetManagement::AssetUser& asset) { asset_ = asset; }

private:
    MSTR name_;
    MaxSDK::AssetManagement::AssetUser asset_;
};

// Resolves the bitmap's name to an absolute path (relative names against the
// current scene file's folder) and stores it as the asset. True when a file is there.
BOOL BMMGetFullFilename(BitmapInfo* info);
BOOL BMMIsFile(const MCHAR* name);  // an existing regular file
// Folder (with its trailing separator), base name and extension (with its dot).
void BMMSplitFilename(const MCHAR* name, MSTR* path, MSTR* file, MSTR* ext);
void BMMAppendSlash(MSTR& path);  // makes a non-empty folder end with a separator
// Folder (with its trailing separator) and file name with extension.
void SplitPathFile(const MSTR& full, MSTR* path, MSTR* file);

// The folder separator of this platform.
#ifdef _WIN32
constexpr MCHAR PATH_SEPARATOR = u'\\';
#else
constexpr MCHAR PATH_SEPARATOR = u'/';
#endif
