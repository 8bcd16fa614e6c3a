/*
 * Guards the slot lookups of standard and multi materials, so that an index out of range gives
 * zero, FALSE or null instead of reading past the slots.
 */
#include "host/mtl.h"

float StdMat::GetTexmapAmt(int id, TimeValue) const {
    if (id < 0 || id >= STD_NUM_MAPS) return 0.0f;
    return maps_[size_t(id)].amount;
}

// Reports the slot's switch only: an untouched slot answers TRUE although its map is null.
BOOL StdMat::MapEnabled(int id) const {
    if (id < 0 || id >= STD_NUM_MAPS) return FALSE;
    return maps_[size_t(id)].enabled ? TRUE : FALSE;
}

Texmap* StdMat::GetSubTexmap(int i) {
    if (!hasMaps() || i < 0 || i >= STD_NUM_MAPS) return nullptr;
    return maps_[size_t(i)].map;
}

void StdMat::SetSubTexmap(int i, Texmap* map, bool enabled, float amount) {
    if (!hasMaps() || i < 0 || i >= STD_NUM_MAPS) return;
    maps_[size_t(i)] = {map, enabled, amount};
}

Mtl* MultiMtl::GetSubMtl(int i) {
    if (i < 0 || i >= NumSubMtls()) return nullptr;
    return slots[size_t(i)];
}
