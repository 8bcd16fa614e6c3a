// Which texture names the converter makes PNG files of, and what was decided
// for the textures before any geometry file is written.
#pragma once

#include "host/nametab.h"
#include "host/strclass.h"
#include "platform/wintypes.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The extensions of the texture files the converter is to make PNG files
// of: the two spellings the host's file dialogs give TGA files. Other
// spellings are referenced as they are.
constexpr const MCHAR* kConvertedExtensions[] = {u".tga", u".TGA"};
// An extension of kConvertedExtensions becomes ".png"; true when it did.
bool markForConversion(WStr& fileName);

// The textures the geometries' materials use are copied into the working
// folder and converted before the first material file is written, so that
// each material names its texture by its final name at once. Texture
// collection then reads these outcomes in the walk's order.
struct DecidedTextures {
    enum class Copy { Copied, Unreadable, NotWritten };
    struct CopyOutcome {
        Copy copy = Copy::Copied;
        DWORD reason = 0;  // the system's error when the copy was not written
    };
    // By the texture's full source path.
    std::unordered_map<std::u16string, CopyOutcome> copies;
    NameTab plannedNames;                         // the file names copied, in the order planned
    NameTab sources;                              // the TGA copies the converter is to make PNG files of
    std::unordered_set<std::u16string> madePngs;  // the PNG files the converter made (full paths)
    // The converter's run, logged after the walk where it always was: its
    // failure line and what it said, and whether it had to be ended.
    bool converted = false;
    bool timedOut = false;
    std::vector<std::u16string> conversionLog;
};
