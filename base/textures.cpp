// Which texture names the converter makes PNG files of.
#include "base/textures.h"

#include "host/bitmap.h"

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
