// Collecting the bitmap textures that written materials use into the
// working folder, once per file name.
#include "package/textures.h"

#include "content/xml.h"
#include "export/exporter.h"
#include "host/bitmap.h"
#include "host/mtl.h"
#include "platform/winapi.h"

namespace {

constexpr float kLeastAmount = 0.1f;

// One warning per material and cause, however many geometries use it.
void warnOnce(Exporter& e, const WStr& line) {
    if (e.warnings.FindName(line.data()) >= 0) return;
    e.warnings.AddName(line.data());
    e.logLine(line);
}

// A map that is switched on with a visible amount but cannot be written is
// named in the log, so a material that lost its texture never goes unnoticed.
BitmapTex* qualifyingBitmap(Exporter& e, Mtl* material, int mapNumber) {
    if (!material || !(material->ClassID() == DMTL_CLASS_ID)) return nullptr;
    auto* standard = dynamic_cast<StdMat*>(material);
    if (!standard) return nullptr;
    Texmap* map = standard->GetSubTexmap(mapNumber);
    if (!map) return nullptr;
    if (!standard->MapEnabled(mapNumber) || standard->GetTexmapAmt(mapNumber, e.time) < kLeastAmount)
        return nullptr;
    auto* bitmap = map->ClassID() == BMTEX_CLASS_ID ? dynamic_cast<BitmapTex*>(map) : nullptr;
    if (!bitmap) {
        WStr line;
        line.printf(u"Warning: material %s: its map %s is not a bitmap and is left out.",
                    material->GetName().data(), map->GetName().data());
        warnOnce(e, line);
    }
    return bitmap;
}

bool readable(const WStr& path) {
    HANDLE file = CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

void addTextureElement(Exporter& e, const WStr& referenced) {
    if (!e.doc) return;
    XmlNode element = appendElement(*e.doc, e.texturesElem, u"texture");
    setIntAttribute(element, u"id", e.takeId());
    setTextAttribute(element, u"file", referenced.data());
}

}  // namespace

bool markForConversion(WStr& fileName) {
    MSTR ext;
    BMMSplitFilename(fileName.data(), nullptr, nullptr, &ext);
    bool converted = false;
    for (const MCHAR* extension : kConvertedExtensions) converted = converted || ext == extension;
    if (!converted) return false;
    std::u16string& s = fileName.str();
    s.replace(s.size() - 4, 4, u".png");
    return true;
}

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

WStr registerTexture(Exporter& e, Mtl* material, int mapNumber) {
    BitmapTex* bitmap = qualifyingBitmap(e, material, mapNumber);
    if (!bitmap) return WStr();
    WStr folder, fileName;
    if (!resolveTexturePath(bitmap, folder, fileName)) {
        WStr line;
        line.printf(u"Warning: material %s: the bitmap file %s does not exist and is left out.",
                    material->GetName().data(), bitmap->GetMapName());
        warnOnce(e, line);
        return WStr();
    }

    // With the converter present a TGA texture is referenced as PNG, with or
    // without a packer: the conversion then runs in the working folder
    // either way, so the names the files give always exist beside them.
    WStr name = fileName;
    const bool marked = e.hasConverter && markForConversion(name);

    if (e.textureNames.FindName(fileName.data()) < 0) {
        const WStr source = folder + fileName;
        const WStr copy = e.workFolder + fileName;
        // A texture that already lies in the working folder is not copied
        // onto itself, which would empty it.
        if (!(source == copy) && !CopyFileW(source.data(), copy.data(), FALSE)) {
            const DWORD reason = GetLastError();
            if (!readable(source)) {
                WStr line;
                line.printf(u"Warning: material %s: the bitmap file %s cannot be read and is left out.",
                            material->GetName().data(), source.data());
                warnOnce(e, line);
                return WStr();
            }
            // The copy itself could not be written: the package would lack it.
            e.noteWriteFailure(copy.data(), reason);
            return WStr();
        }
        e.textureNames.AddName(fileName.data());
        if (e.hasPacker) {
            e.packageFiles.AddName(copy.data());
            if (marked) e.packageFiles.AddName((e.workFolder + name).data());
        }
        if (marked) {
            e.needsConversion = true;
            e.convertedCopies.AddName(copy.data());
        }
        addTextureElement(e, name);
    }

    return name;
}
