// Host basics: time, class ids, colours and the ids the exporter compares with.
#pragma once

#include "platform/wintypes.h"

#include <climits>
#include <cstdint>

using MCHAR = char16_t;
// Pastes the u prefix straight onto the literal, so _M("abc") becomes u"abc", an array of char16_t
// that fits MCHAR. The argument must be a literal: pasting onto a variable's name would only form
// another identifier.
#define _M(text) u##text

using TimeValue = int;  // ticks
// The two ends of the int range act as sentinels. Arithmetic on them overflows, so compare with
// them before adding, negating or taking a difference.
constexpr TimeValue TIME_NegInfinity = INT_MIN;
constexpr TimeValue TIME_PosInfinity = INT_MAX;

// A pair of times stored as given: nothing here orders or checks the ends. A default Interval runs
// from 0 to 0, not over all time.
class Interval {
public:
    Interval() = default;
    Interval(TimeValue s, TimeValue e) : start(s), end(e) {}
    TimeValue Start() const { return start; }
    TimeValue End() const { return end; }
    void Set(TimeValue s, TimeValue e) {
        start = s;
        end = e;
    }
    void SetInfinite() {
        start = TIME_NegInfinity;
        end = TIME_PosInfinity;
    }

private:
    TimeValue start = 0, end = 0;
};
const Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);

using SClass_ID = DWORD;

// An id is equal only when both parts match. The default has all bits set in both parts, so it
// equals none of the class ids defined below.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(DWORD a, DWORD b) : a_(a), b_(b) {}
    constexpr DWORD PartA() const { return a_; }
    constexpr DWORD PartB() const { return b_; }
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }

private:
    DWORD a_ = 0xFFFFFFFF, b_ = 0xFFFFFFFF;
};

// Super classes.
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
constexpr SClass_ID HELPER_CLASS_ID = 0x70;
constexpr SClass_ID SCENE_EXPORT_CLASS_ID = 0xA20;

// Classes.
constexpr Class_ID triObjectClassID(0x0009, 0);
constexpr Class_ID EDITABLE_OBJECT_CLASS_ID(0x0E44F10B, 0x03D1);
constexpr Class_ID SHAPE_OBJECT_CLASS_ID(0x0A, 0);
constexpr Class_ID DUMMY_CLASS_ID(0x876234, 0);
constexpr Class_ID LIGHT_OBJECT_CLASS_ID(0x1011, 0);
constexpr Class_ID CAMERA_OBJECT_CLASS_ID(0x1001, 0);
constexpr Class_ID DMTL_CLASS_ID(2, 0);                       // the standard material
constexpr Class_ID STDMAT2_CLASS_ID(0x3E0810D6, 0x603532F0);  // the second standard-like class
constexpr Class_ID MULTI_CLASS_ID(0x200, 0);
constexpr Class_ID OTHER_MTL_CLASS_ID(0x7A2B0C11, 0x1B);
constexpr Class_ID BMTEX_CLASS_ID(0x240, 0);
constexpr Class_ID PROCEDURAL_TEX_CLASS_ID(0x242, 0);

// Map channels of the standard material.
constexpr int ID_AM = 0;  // ambient
constexpr int ID_DI = 1;  // diffuse
constexpr int ID_SP = 2;  // specular
constexpr int ID_RL = 9;  // reflection
// Map ids index the slots directly, so valid ids run from 0 to 11.
constexpr int STD_NUM_MAPS = 12;

class Color {
public:
    float r = 0.0f, g = 0.0f, b = 0.0f;
    constexpr Color() = default;
    constexpr Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
    // From a packed 0x00BBGGRR value, each 8-bit channel divided by 255.
    explicit Color(DWORD rgb)
        : r(float(rgb & 0xff) / 255.0f),
          g(float((rgb >> 8) & 0xff) / 255.0f),
          b(float((rgb >> 16) & 0xff) / 255.0f) {}
    // Compares floats exactly, so colours reached by different arithmetic may differ in the last
    // bit and compare unequal.
    constexpr bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
};
// Red goes in the low byte, the layout Color(DWORD) unpacks: RGB(255, 128, 0) gives 0x000080FF.
// Each channel keeps only its low 8 bits rather than being clamped, so 256 becomes 0 and -1
// becomes 255.
constexpr DWORD RGB(int r, int g, int b) {
    return DWORD(r & 0xff) | (DWORD(g & 0xff) << 8) | (DWORD(b & 0xff) << 16);
}
