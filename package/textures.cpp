// Placeholder until this subsystem lands: keeps the build linking.
#include "package/textures.h"
const MCHAR* registerTexture(Exporter&, Mtl*, int) { return nullptr; }
bool resolveTexturePath(BitmapTex*, WStr&, WStr&) { return false; }
bool markForConversion(WStr&) { return false; }
