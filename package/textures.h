// Collecting the bitmap textures that written materials use.
#pragma once

#include "host/strclass.h"

class Exporter;
class Mtl;
class BitmapTex;

// The referenced file name of the material's map, or empty when the map does
// not qualify. Copies and registers the texture the first time its file name
// is met in the export.
WStr registerTexture(Exporter& e, Mtl* material, int mapNumber);
bool resolveTexturePath(BitmapTex* map, WStr& folder, WStr& fileName);
// The extensions of the texture files the converter is to make PNG files
// of: the two spellings the host's file dialogs give TGA files. Other
// spellings are referenced as they are.
constexpr const MCHAR* kConvertedExtensions[] = {u".tga", u".TGA"};
// An extension of kConvertedExtensions becomes ".png"; true when it did.
bool markForConversion(WStr& fileName);
