// One material block of a geometry's MTL file.
#include "geometry/mtl_writer.h"

#include "geometry/line_writer.h"
#include "geometry/numbers.h"
#include "geometry/texture_collection.h"
#include "host/inode.h"
#include "host/mtl.h"

#include <cmath>

namespace {

// Turns one material slot of a node into a block of MTL lines. decideMaterial picks the readable
// material, updates it and registers its two maps, then passes the resulting names to
// materialBlock, which derives the colours and flags without writing. writeMaterialBlock prints
// from that record alone, so a caller may decide on one thread and write on another.
// planMaterialTextures makes the same choice of material and the same map order ahead of time.
constexpr int kDiffuseMap = ID_DI;
constexpr int kReflectionMap = ID_RL;

Color times(const Color& c, float f) { return {c.r * f, c.g * f, c.b * f}; }

// The material a block describes, when it is of a class whose colours can be
// read: the standard material or the second standard-like class.
StdMat* readableMaterial(INode* node, int index) {
    Mtl* mtl = node->GetMtl();
    // Only one level is opened: a multi-material nested in another fails the class test below, and
    // an empty slot gives null.
    if (mtl && mtl->IsMultiMtl()) mtl = mtl->GetSubMtl(index);
    if (!mtl) return nullptr;
    const Class_ID id = mtl->ClassID();
    if (!(id == DMTL_CLASS_ID) && !(id == STDMAT2_CLASS_ID)) return nullptr;
    return dynamic_cast<StdMat*>(mtl);
}

}  // namespace

// The thresholds are single-precision values, compared in single precision:
// an amount set to 0.1 is exactly at its bound.
MaterialBlock materialBlock(StdMat& mtl, TimeValue t, int index, const WStr& diffuseMap,
                            const WStr& reflectionMap) {
    MaterialBlock b;
    b.index = index;
    b.readable = true;
    b.diffuseMap = diffuseMap;
    b.reflectionMap = reflectionMap;
    // A map without a name counts as amount 0, so it neither replaces the diffuse colour nor dims
    // the specular one.
    const float diffuseAmount = diffuseMap.isNull() ? 0.0f : mtl.GetTexmapAmt(kDiffuseMap, t);
    const float reflectionAmount = reflectionMap.isNull() ? 0.0f : mtl.GetTexmapAmt(kReflectionMap, t);

    b.ka = mtl.GetAmbient(t);
    b.kd = mtl.GetDiffuse(t);
    // A diffuse texture replaces the colour; the grey of its amount tints it.
    if (diffuseAmount >= 0.1f) b.kd = Color(diffuseAmount, diffuseAmount, diffuseAmount);

    bool fullySelfLit = false;
    if (mtl.GetSelfIllumColorOn()) {
        b.ke = mtl.GetSelfIllumColor();
        b.emissive = true;
    } else {
        const float s = mtl.GetSelfIllum(t);
        if (s > 0.95f) {
            fullySelfLit = true;
        } else if (s > 0.1f) {
            // kd may already be the grey of the diffuse map here: map amount 0.8 with
            // self-illumination 0.5 gives a Ke of 0.4 grey.
            b.ke = times(b.kd, s);
            b.emissive = true;
        }
    }

    b.ks = times(mtl.GetSpecular(t), mtl.GetShinStr(t));
    const float glossiness = mtl.GetShininess(t);
    // Tested after the strength is multiplied in: a specular colour of 0.9 at strength 0.1 is
    // 0.09, too dark for a highlight.
    b.specular = glossiness >= 0.2f && (b.ks.r >= 0.1f || (b.ks.g >= 0.1f && b.ks.b >= 0.1f));
    if (b.specular) {
        const float r = reflectionAmount;
        // A near-total reflection leaves a near-white specular colour undimmed; otherwise an
        // amount of 0.5 halves it. The specular flag is already set, so dimming never drops the Ks
        // line.
        const bool keepBright = r >= 0.99f && b.ks.r >= 0.89f && b.ks.g >= 0.89f && b.ks.b >= 0.89f;
        if (r >= 0.1f && !keepBright) b.ks = times(b.ks, r);
        // Glossiness 0.2 gives 16, 0.5 gives 128 and 1 gives 4096.
        b.ns = float(4.0 * std::pow(2.0, 10.0 * double(glossiness)));
    }
    // Full self-illumination is expressed by the illum line instead of Ke; 2 keeps the highlight,
    // 1 has none.
    if (fullySelfLit) b.illum = b.specular ? 2 : 1;
    b.d = mtl.GetOpacity(t);
    b.dissolve = b.d <= 0.95f;
    return b;
}

void writeMaterialBlock(LineWriter& lines, const MaterialBlock& b) {
    lines.newmtl(b.index);
    if (!b.readable) {
        lines.diffuse(b.kd);
        return;
    }
    lines.ambient(b.ka);
    lines.diffuse(b.kd);
    // ks is filled even without a highlight, so the flag decides, not the colour.
    if (b.specular) {
        lines.specular(b.ks);
        lines.specularExponent(b.ns);
    }
    if (b.emissive) lines.emissive(b.ke);
    if (b.illum) lines.illum(b.illum);
    if (b.dissolve) lines.dissolve(b.d);
    if (!b.reflectionMap.isNull()) lines.reflectionMap(b.reflectionMap);
    if (!b.diffuseMap.isNull()) lines.diffuseMap(b.diffuseMap);
}

MaterialBlock decideMaterial(GeometryOutput out, INode* node, int index,
                             std::vector<CollectedTexture>& collected) {
    StdMat* mtl = readableMaterial(node, index);
    if (!mtl) {
        MaterialBlock block;
        block.index = index;
        // readable stays false, which makes writeMaterialBlock stop after Kd.
        block.kd = Color(node->GetWireColor());
        return block;
    }
    Interval valid = FOREVER;
    mtl->Update(0, valid);
    // Collected in this order: the diffuse map takes the first id.
    const WStr diffuseMap = registerTexture(out, mtl, kDiffuseMap, collected);
    const WStr reflectionMap = registerTexture(out, mtl, kReflectionMap, collected);
    return materialBlock(*mtl, out.settings.time, index, diffuseMap, reflectionMap);
}

void writeMaterial(GeometryOutput out, LineWriter& lines, INode* node, int index,
                   std::vector<CollectedTexture>& collected) {
    // The block is complete before its first line goes out, so an exception while deciding leaves
    // no partial block.
    writeMaterialBlock(lines, decideMaterial(out, node, index, collected));
}

void writeMaterial(GeometryOutput out, MaxSDK::Util::TextFile::Writer& file, INode* node, int index,
                   std::vector<CollectedTexture>& collected) {
    const NumberStyle style(out.settings);
    LineWriter lines(style, file);
    writeMaterial(out, lines, node, index, collected);
}

void planMaterialTextures(const ExportSettings& settings, const WStr& workFolder, DecidedTextures& decided,
                          INode* node, int index) {
    StdMat* mtl = readableMaterial(node, index);
    if (!mtl) return;
    Interval valid = FOREVER;
    mtl->Update(0, valid);
    planTexture(settings, workFolder, decided, mtl, kDiffuseMap);
    planTexture(settings, workFolder, decided, mtl, kReflectionMap);
}

bool mayUseTextures(INode* node) {
    const auto hasMap = [](Mtl* mtl) {
        if (!mtl || !(mtl->ClassID() == DMTL_CLASS_ID)) return false;
        auto* standard = dynamic_cast<StdMat*>(mtl);
        // The map's presence counts, not its amount.
        return standard && (standard->GetSubTexmap(kDiffuseMap) || standard->GetSubTexmap(kReflectionMap));
    };
    Mtl* mtl = node->GetMtl();
    if (!mtl || !mtl->IsMultiMtl()) return hasMap(mtl);
    // Slots that no face uses count too, so true may still lead to no planned texture.
    for (int i = 0; i < mtl->NumSubMtls(); ++i)
        if (hasMap(mtl->GetSubMtl(i))) return true;
    return false;
}
