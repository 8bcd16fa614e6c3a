// Collecting the bitmap textures that written materials use into the
// working folder, once per file name.
#include "geometry/texture_collection.h"

#include "geometry/numbers.h"
#include "host/bitmap.h"
#include "host/mtl.h"
#include "package/export_log.h"
#include "package/textures.h"
#include "package/work_folder.h"
#include "package/xml.h"
#include "platform/winapi.h"

namespace {

constexpr float kLeastAmount = 0.1f;

// One warning per material and cause, however many geometries use it.
void warnOnce(ExportLog& log, const WStr& line, const char* kind, const std::u16string& file,
              const std::u16string& summary) {
    log.warn(ExportWarning{kind, file, summary}, line.data());
}

// A map that is switched on with a visible amount but cannot be written is
// named in the log, so a material that lost its texture never goes unnoticed.
BitmapTex* qualifyingBitmap(GeometryOutput out, Mtl* material, int mapNumber) {
    if (!material || !(material->ClassID() == DMTL_CLASS_ID)) return nullptr;
    auto* standard = dynamic_cast<StdMat*>(material);
    if (!standard) return nullptr;
    Texmap* map = standard->GetSubTexmap(mapNumber);
    if (!map) return nullptr;
    if (!standard->MapEnabled(mapNumber) || standard->GetTexmapAmt(mapNumber, out.style.time) < kLeastAmount)
        return nullptr;
    auto* bitmap = map->ClassID() == BMTEX_CLASS_ID ? dynamic_cast<BitmapTex*>(map) : nullptr;
    if (!bitmap) {
        WStr line;
        line.printf(u"Warning: material %s: its map %s is not a bitmap and is left out.",
                    material->GetName().data(), map->GetName().data());
        warnOnce(out.log, line, "map-not-bitmap", std::u16string(),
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

void addTextureElement(ContentDocument& content, const WStr& referenced) {
    if (!content.doc) return;
    XmlNode element = appendElement(*content.doc, content.texturesElem, u"texture");
    setIntAttribute(element, u"id", content.takeId());
    setTextAttribute(element, u"file", referenced.data());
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

WStr registerTexture(GeometryOutput out, Mtl* material, int mapNumber) {
    BitmapTex* bitmap = qualifyingBitmap(out, material, mapNumber);
    if (!bitmap) return WStr();
    WStr folder, fileName;
    if (!resolveTexturePath(bitmap, folder, fileName)) {
        WStr line;
        line.printf(u"Warning: material %s: the bitmap file %s does not exist and is left out.",
                    material->GetName().data(), bitmap->GetMapName());
        const std::u16string file = bitmap->GetMapName() ? bitmap->GetMapName() : u"";
        // The one line names the file alone; the report and the log keep its path.
        const size_t cut = file.find_last_of(u"/\\");
        warnOnce(out.log, line, "texture-missing", file,
                 u"texture " + (cut == std::u16string::npos ? file : file.substr(cut + 1)) + u" not found");
        return WStr();
    }

    // With the converter present a TGA texture is referenced as PNG, with or
    // without a packer: the conversion then runs in the working folder
    // either way, so the names the files give always exist beside them.
    WStr name = fileName;
    const bool marked = out.folder.hasConverter && markForConversion(name);

    WorkFolder& work = out.folder;
    if (work.textureNames.FindName(fileName.data()) < 0) {
        const WStr source = folder + fileName;
        const WStr copy = work.workFolder + fileName;
        // A texture that already lies in the working folder is not copied
        // onto itself, which would empty it.
        if (!(source == copy) && !CopyFileW(source.data(), copy.data(), FALSE)) {
            const DWORD reason = GetLastError();
            if (!readable(source)) {
                WStr line;
                line.printf(u"Warning: material %s: the bitmap file %s cannot be read and is left out.",
                            material->GetName().data(), source.data());
                warnOnce(out.log, line, "texture-unreadable", source.str(),
                         u"texture " + source.str() + u" cannot be read");
                return WStr();
            }
            // The copy itself could not be written: the package would lack it.
            out.log.noteWriteFailure(copy.data(), reason);
            return WStr();
        }
        work.textureNames.AddName(fileName.data());
        if (work.hasPacker) {
            work.packageFiles.AddName(copy.data());
            if (marked) work.packageFiles.AddName((work.workFolder + name).data());
        }
        if (marked) {
            work.needsConversion = true;
            work.convertedCopies.AddName(copy.data());
        }
        addTextureElement(out.document, name);
    }

    return name;
}
