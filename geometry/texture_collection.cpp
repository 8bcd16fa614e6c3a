// Collecting the bitmap textures that written materials use into the
// working folder, once per file name.
#include "geometry/texture_collection.h"

#include "geometry/numbers.h"
#include "host/bitmap.h"
#include "host/mtl.h"
#include "base/export_log.h"
#include "base/file_names.h"
#include "base/textures.h"
#include "base/work_folder.h"
#include "platform/file_entry.h"
#include "platform/winapi.h"

namespace {

constexpr float kLeastAmount = 0.1f;

// One warning per material and cause, however many geometries use it.
void warnOnce(ExportLog& log, const WStr& line, const char* kind, const std::u16string& file,
              const std::u16string& summary) {
    log.warn(ExportWarning{kind, file, summary}, line.data());
}

// A map that is switched on with a visible amount but cannot be written is
// named in the log (when one is given), so a material that lost its texture
// never goes unnoticed.
BitmapTex* qualifyingBitmap(ExportLog* log, TimeValue t, Mtl* material, int mapNumber) {
    if (!material || !(material->ClassID() == DMTL_CLASS_ID)) return nullptr;
    auto* standard = dynamic_cast<StdMat*>(material);
    if (!standard) return nullptr;
    Texmap* map = standard->GetSubTexmap(mapNumber);
    if (!map) return nullptr;
    if (!standard->MapEnabled(mapNumber) || standard->GetTexmapAmt(mapNumber, t) < kLeastAmount)
        return nullptr;
    auto* bitmap = map->ClassID() == BMTEX_CLASS_ID ? dynamic_cast<BitmapTex*>(map) : nullptr;
    if (!bitmap && log) {
        WStr line;
        line.printf(u"Warning: material %s: its map %s is not a bitmap and is left out.",
                    material->GetName().data(), map->GetName().data());
        warnOnce(*log, line, "map-not-bitmap", std::u16string(),
                 u"material " + material->GetName().str() + u": its map " + map->GetName().str() +
                     u" is not a bitmap");
    }
    return bitmap;
}

bool readable(const WStr& path) {
    HANDLE file = CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// A texture that already lies in the working folder is not copied onto
// itself, which would empty it. A copy that fails from a readable source
// could not be written: the package would lack it.
DecidedTextures::CopyOutcome copyTexture(const WStr& source, const WStr& copy) {
    if (source == copy || CopyFileW(source.data(), copy.data(), FALSE)) return {};
    const DWORD reason = GetLastError();
    if (!readable(source)) return {DecidedTextures::Copy::Unreadable, 0};
    return {DecidedTextures::Copy::NotWritten, reason};
}

// Why the bitmap's name gives no file to copy, as the log says it: a
// pipe or a device is no texture, whatever a reader would make of it.
std::u16string whatLiesThere(BitmapTex* map) {
    BitmapInfo info(map->GetMapName());
    BMMGetFullFilename(&info);
    const MSTR& full = info.GetAsset().GetFileName();
    switch (full.isNull() ? platform::EntryKind::Missing : platform::fileEntry(full.data()).kind) {
    case platform::EntryKind::Missing: return u"does not exist";
    case platform::EntryKind::Folder: return u"is a folder";
    case platform::EntryKind::Link: return u"is a link to no regular file";
    default: return u"is not a regular file";
    }
}

// In the package a texture's name has no white space at either end, which
// the readers of the material's map line would trim away.
WStr packedName(const WStr& fileName) {
    std::u16string packed = fileName.str();
    replaceOuterBlanks(packed);
    return WStr(packed);
}

}  // namespace

bool resolveTexturePath(BitmapTex* map, WStr& folder, WStr& fileName) {
    if (!map) return false;
    BitmapInfo info(map->GetMapName());
    BMMGetFullFilename(&info);
    const MSTR& full = info.GetAsset().GetFileName();
    if (full.isNull() || !BMMIsFile(full.data())) return false;
    SplitPathFile(full, &folder, &fileName);
    BMMAppendSlash(folder);
    return true;
}

void planTexture(const ExportSettings& settings, const WStr& workFolder, DecidedTextures& decided,
                 Mtl* material, int mapNumber) {
    WStr folder, fileName;
    if (!resolveTexturePath(qualifyingBitmap(nullptr, settings.time, material, mapNumber), folder, fileName))
        return;
    const WStr packName = packedName(fileName);
    if (decided.plannedNames.FindName(packName.data()) >= 0) return;
    const WStr source = folder + fileName;
    // A source that could not be copied is not tried again: the walk
    // reports the outcome at each use, as for a copy made then.
    if (decided.copies.count(source.str())) return;
    const WStr copy = workFolder + packName;
    const DecidedTextures::CopyOutcome outcome = copyTexture(source, copy);
    decided.copies.emplace(source.str(), outcome);
    if (outcome.copy != DecidedTextures::Copy::Copied) return;
    decided.plannedNames.AddName(packName.data());
    // With the converter present a TGA texture is to be referenced as PNG,
    // with or without a packer: the conversion then runs in the working
    // folder either way.
    WStr png = packName;
    if (settings.converting && markForConversion(png)) decided.sources.AddName(copy.data());
}

WStr registerTexture(GeometryOutput out, Mtl* material, int mapNumber,
                     std::vector<CollectedTexture>& collected) {
    BitmapTex* bitmap = qualifyingBitmap(&out.log, out.settings.time, material, mapNumber);
    if (!bitmap) return WStr();
    WStr folder, fileName;
    if (!resolveTexturePath(bitmap, folder, fileName)) {
        WStr line;
        line.printf(u"Warning: material %s: the bitmap file %s %s and is left out.",
                    material->GetName().data(), bitmap->GetMapName(), whatLiesThere(bitmap).c_str());
        const std::u16string file = bitmap->GetMapName() ? bitmap->GetMapName() : u"";
        // The one line names the file alone; the report and the log keep its path.
        const size_t cut = file.find_last_of(u"/\\");
        warnOnce(out.log, line, "texture-missing", file,
                 u"texture " + (cut == std::u16string::npos ? file : file.substr(cut + 1)) + u" not found");
        return WStr();
    }

    // A TGA promised as PNG is referenced by the PNG's name only when the
    // converter made it; otherwise the TGA the package holds takes its place.
    WorkFolder& work = out.folder;
    const WStr packName = packedName(fileName);
    WStr png = packName;
    const bool promised = out.settings.converting && markForConversion(png);
    const WStr pngPath = work.workFolder + png;
    const bool made = promised && out.decided.madePngs.count(pngPath.str()) > 0;
    const WStr name = made ? png : packName;

    if (work.textureNames.FindName(packName.data()) < 0) {
        const WStr source = folder + fileName;
        const WStr copy = work.workFolder + packName;
        const auto decided = out.decided.copies.find(source.str());
        const DecidedTextures::CopyOutcome copied =
            decided != out.decided.copies.end() ? decided->second : copyTexture(source, copy);
        if (copied.copy == DecidedTextures::Copy::Unreadable) {
            WStr line;
            line.printf(u"Warning: material %s: the bitmap file %s cannot be read and is left out.",
                        material->GetName().data(), source.data());
            warnOnce(out.log, line, "texture-unreadable", source.str(),
                     u"texture " + source.str() + u" cannot be read");
            return WStr();
        }
        if (copied.copy == DecidedTextures::Copy::NotWritten) {
            out.log.noteWriteFailure(copy.data(), copied.reason);
            return WStr();
        }
        work.textureNames.AddName(packName.data());
        collected.push_back(CollectedTexture{copy, made ? pngPath : WStr(), name, promised});
    }
    return name;
}
