// Which texture names the converter is to make PNG files of: the exact TGA
// spellings, nothing else.
#include "base/textures.h"

#include "support/support.h"

#include <gtest/gtest.h>

using qvxtest::u8;

namespace {

TEST(MarkForConversionTest, OnlyExactTgaExtensionsAreMarked) {
    struct Case {
        const char16_t* name;
        const char16_t* after;
        bool marked;
    } cases[] = {
        {u"wood.tga", u"wood.png", true},    {u"wood.TGA", u"wood.png", true},
        {u"wood.Tga", u"wood.Tga", false},   {u"wood.tGA", u"wood.tGA", false},
        {u"photo.jpg", u"photo.jpg", false}, {u"tga", u"tga", false},
        {u"a.b.tga", u"a.b.png", true},
    };
    for (const Case& c : cases) {
        WStr name(c.name);
        EXPECT_EQ(markForConversion(name), c.marked) << u8(c.name);
        EXPECT_EQ(name.str(), std::u16string(c.after));
    }
}

}  // namespace
