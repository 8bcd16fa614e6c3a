// Materials and texture maps of the host.
#pragma once

#include "host/maxtypes.h"
#include "host/strclass.h"

#include <array>
#include <vector>

// Code holding a base pointer can tell concrete classes apart by ClassID.
class Animatable {
public:
    virtual ~Animatable() = default;
    virtual Class_ID ClassID() = 0;
};

class Texmap;

// The defaults agree with each other: no slots, and null for whatever index is asked.
class ISubMap {
public:
    virtual ~ISubMap() = default;
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap([[maybe_unused]] int i) { return nullptr; }
};

class MtlBase : public Animatable, public ISubMap {
public:
    const MSTR& GetName() const { return name_; }
    void SetName(const MSTR& name) { name_ = name; }
    // Brings the material up to date for time t; narrows valid.
    virtual void Update([[maybe_unused]] TimeValue t, [[maybe_unused]] Interval& valid) { ++updates_; }
    // Counts calls that reach the base Update, which leaves the interval as it came. An override
    // has to call the base to be counted.
    int updateCount() const { return updates_; }

private:
    MSTR name_;
    int updates_ = 0;
};

// Still abstract, because ClassID stays pure until a concrete map class answers it.
class Texmap : public MtlBase {};

class BitmapTex : public Texmap {
public:
    Class_ID ClassID() override { return BMTEX_CLASS_ID; }
    const MCHAR* GetMapName() const { return mapName_.data(); }
    void SetMapName(const MCHAR* name) { mapName_ = name; }

private:
    MSTR mapName_;
};

class ProceduralTex : public Texmap {
public:
    Class_ID ClassID() override { return PROCEDURAL_TEX_CLASS_ID; }
};

// The defaults describe a single material without sub-materials or a self-illumination colour;
// derived classes override just what differs.
class Mtl : public MtlBase {
public:
    virtual BOOL IsMultiMtl() { return FALSE; }
    virtual int NumSubMtls() { return 0; }
    virtual Mtl* GetSubMtl([[maybe_unused]] int i) { return nullptr; }
    virtual BOOL GetSelfIllumColorOn([[maybe_unused]] int mtlNum = 0,
                                     [[maybe_unused]] BOOL backFace = FALSE) {
        return FALSE;
    }
    virtual Color GetSelfIllumColor([[maybe_unused]] int mtlNum = 0, [[maybe_unused]] BOOL backFace = FALSE) {
        return {};
    }
};

// The standard material, and the second class that answers the same colour
// and amount queries but carries no maps.
class StdMat : public Mtl {
public:
    // The id given here also decides, through hasMaps, whether the map slots can be filled and
    // read back as maps.
    explicit StdMat(Class_ID classId = DMTL_CLASS_ID) : classId_(classId) {}
    Class_ID ClassID() override { return classId_; }

    // The getters ignore the time: each value is one constant, not an animated track.
    Color GetAmbient([[maybe_unused]] TimeValue t) const { return ambient; }
    Color GetDiffuse([[maybe_unused]] TimeValue t) const { return diffuse; }
    Color GetSpecular([[maybe_unused]] TimeValue t) const { return specular; }
    float GetShininess([[maybe_unused]] TimeValue t) const { return glossiness; }
    float GetShinStr([[maybe_unused]] TimeValue t) const { return specularLevel; }
    float GetSelfIllum([[maybe_unused]] TimeValue t) const { return selfIllum; }
    float GetOpacity([[maybe_unused]] TimeValue t) const { return opacity; }
    float GetTexmapAmt(int id, TimeValue t) const;
    BOOL MapEnabled(int id) const;
    BOOL GetSelfIllumColorOn([[maybe_unused]] int mtlNum = 0,
                             [[maybe_unused]] BOOL backFace = FALSE) override {
        return selfIllumColorOn;
    }
    // Returns the stored colour even while the switch is off, so ask GetSelfIllumColorOn first.
    Color GetSelfIllumColor([[maybe_unused]] int mtlNum = 0,
                            [[maybe_unused]] BOOL backFace = FALSE) override {
        return selfIllumColor;
    }

    // Counts slots, not maps in use: the standard class reports 12 even when all are empty, so a
    // caller looping over them must expect null from GetSubTexmap.
    int NumSubTexmaps() override { return hasMaps() ? STD_NUM_MAPS : 0; }
    Texmap* GetSubTexmap(int i) override;
    // Only the standard class keeps maps; SetSubTexmap ignores the others.
    void SetSubTexmap(int i, Texmap* map, bool enabled = true, float amount = 1.0f);

    Color ambient{0.2f, 0.2f, 0.2f};
    Color diffuse{0.8f, 0.8f, 0.8f};
    Color specular{0.9f, 0.9f, 0.9f};
    float glossiness = 0.1f;
    float specularLevel = 0.0f;
    float selfIllum = 0.0f;
    bool selfIllumColorOn = false;
    Color selfIllumColor;
    float opacity = 1.0f;

private:
    bool hasMaps() const { return classId_ == DMTL_CLASS_ID; }
    // SetSubTexmap fills this with a brace list, so the order of the fields matters. The map is a
    // plain pointer that StdMat never deletes; whoever made it must keep it alive while the slot
    // is used.
    struct MapSlot {
        Texmap* map = nullptr;
        bool enabled = true;
        float amount = 1.0f;
    };
    Class_ID classId_;
    std::array<MapSlot, STD_NUM_MAPS> maps_{};
};

// Holds its sub-materials by position. NumSubMtls includes empty slots, so null from GetSubMtl can
// mean an empty slot as well as an index out of range. The destructor does not delete the
// materials pointed to.
class MultiMtl : public Mtl {
public:
    Class_ID ClassID() override { return MULTI_CLASS_ID; }
    BOOL IsMultiMtl() override { return TRUE; }
    int NumSubMtls() override { return int(slots.size()); }
    Mtl* GetSubMtl(int i) override;
    std::vector<Mtl*> slots;  // null for an empty slot
};

// A material of a class the exporter does not read.
class OtherMtl : public Mtl {
public:
    Class_ID ClassID() override { return OTHER_MTL_CLASS_ID; }
};
