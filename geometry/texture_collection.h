// Collecting the bitmap textures that written materials use.
#pragma once

#include "geometry/output.h"
#include "host/strclass.h"

class Mtl;
struct DecidedTextures;
struct ExportSettings;
class BitmapTex;

// Before the walk, for each map a planned geometry's material block uses, in
// the walk's order: the texture is copied into the working folder the first
// time its file name is met, and a TGA the converter is to make a PNG of is
// set aside for it, all of it recorded in decided. Logs nothing: the walk's
// registration says what it meets.
void planTexture(const ExportSettings& settings, const WStr& workFolder, DecidedTextures& decided,
                 Mtl* material, int mapNumber);

// The referenced file name of the material's map, or empty when the map does
// not qualify (the reason is logged once). The first time a file name is met
// in the export its copy is registered: added to collected, which the package
// list and the "texture" element are made of. A TGA is referenced as the PNG
// the converter made of it, or as itself when it made none. A map no plan
// foresaw is copied here.
WStr registerTexture(GeometryOutput out, Mtl* material, int mapNumber,
                     std::vector<CollectedTexture>& collected);
bool resolveTexturePath(BitmapTex* map, WStr& folder, WStr& fileName);
