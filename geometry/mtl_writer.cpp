// One material block of a geometry's MTL file.
#include "geometry/mtl_writer.h"

#include "export/exporter.h"
#include "host/inode.h"
#include "host/mtl.h"
#include "package/textures.h"

#include <cmath>

namespace {

constexpr int kDiffuseMap = ID_DI;
constexpr int kReflectionMap = ID_RL;

Color times(const Color& c, float f) { return {c.r * f, c.g * f, c.b * f}; }

// The material a block describes, when it is of a class whose colours can be
// read: the standard material or the second standard-like class.
StdMat* readableMaterial(INode* node, int index) {
    Mtl* mtl = node->GetMtl();
    if (mtl && mtl->IsMultiMtl()) mtl = mtl->GetSubMtl(index);
    if (!mtl) return nullptr;
    const Class_ID id = mtl->ClassID();
    if (!(id == DMTL_CLASS_ID) && !(id == STDMAT2_CLASS_ID)) return nullptr;
    return dynamic_cast<StdMat*>(mtl);
}


}  // namespace

// The thresholds are single-precision values, compared in single precision:
// an amount set to 0.1 is exactly at its bound.
void writeMaterial(Exporter& e, MaxSDK::Util::TextFile::Writer& out, INode* node, int index) {
    out.Printf(u"newmtl %d\n", index);

    StdMat* mtl = readableMaterial(node, index);
    if (!mtl) {
        out.Printf(u"Kd %s\n", e.formatColor(Color(node->GetWireColor())).data());
        return;
    }

    Interval valid = FOREVER;
    mtl->Update(0, valid);

    const WStr diffuseName = registerTexture(e, mtl, kDiffuseMap);
    const WStr reflectionName = registerTexture(e, mtl, kReflectionMap);
    const bool hasDiffuse = !diffuseName.isNull();
    const bool hasReflection = !reflectionName.isNull();
    const float diffuseAmount = hasDiffuse ? mtl->GetTexmapAmt(kDiffuseMap, e.time) : 0.0f;
    const float reflectionAmount = hasReflection ? mtl->GetTexmapAmt(kReflectionMap, e.time) : 0.0f;

    const Color ka = mtl->GetAmbient(e.time);
    Color kd = mtl->GetDiffuse(e.time);
    // A diffuse texture replaces the colour; the grey of its amount tints it.
    if (diffuseAmount >= 0.1f) kd = Color(diffuseAmount, diffuseAmount, diffuseAmount);

    bool writeKe = false, fullySelfLit = false;
    Color ke;
    if (mtl->GetSelfIllumColorOn()) {
        ke = mtl->GetSelfIllumColor();
        writeKe = true;
    } else {
        const float s = mtl->GetSelfIllum(e.time);
        if (s > 0.95f) {
            fullySelfLit = true;
        } else if (s > 0.1f) {
            ke = times(kd, s);
            writeKe = true;
        }
    }

    Color ks = times(mtl->GetSpecular(e.time), mtl->GetShinStr(e.time));
    const float glossiness = mtl->GetShininess(e.time);
    const bool specular = glossiness >= 0.2f && (ks.r >= 0.1f || (ks.g >= 0.1f && ks.b >= 0.1f));
    float ns = 0.0f;
    if (specular) {
        const float r = reflectionAmount;
        const bool keepBright = r >= 0.99f && ks.r >= 0.89f && ks.g >= 0.89f && ks.b >= 0.89f;
        if (r >= 0.1f && !keepBright) ks = times(ks, r);
        ns = float(4.0 * std::pow(2.0, 10.0 * double(glossiness)));
    }
    const float opacity = mtl->GetOpacity(e.time);

    out.Printf(u"Ka %s\n", e.formatColor(ka).data());
    out.Printf(u"Kd %s\n", e.formatColor(kd).data());
    if (specular) {
        out.Printf(u"Ks %s\n", e.formatColor(ks).data());
        out.Printf(u"Ns %s\n", e.formatFloat(ns).data());
    }
    if (writeKe) out.Printf(u"Ke %s\n", e.formatColor(ke).data());
    if (fullySelfLit) out.Printf(u"illum %d\n", specular ? 2 : 1);
    if (opacity <= 0.95f) out.Printf(u"d %s\n", e.formatFloat(opacity).data());
    if (hasReflection) out.Printf(u"refl -type sphere %s\n", reflectionName.data());
    if (hasDiffuse) out.Printf(u"map_Kd %s\n", diffuseName.data());
}
