// Collecting the bitmap textures that written materials use.
#pragma once

#include "geometry/output.h"
#include "host/strclass.h"

class Mtl;
class BitmapTex;

// The referenced file name of the material's map, or empty when the map does
// not qualify. Copies and registers the texture the first time its file name
// is met in the export.
WStr registerTexture(GeometryOutput out, Mtl* material, int mapNumber);
bool resolveTexturePath(BitmapTex* map, WStr& folder, WStr& fileName);
