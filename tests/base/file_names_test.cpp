// The characters of a node name that file systems refuse, replaced in the
// file names made of it; how the writer's files are named and kept apart is
// in the OBJ writer's tests, which write them.
#include "base/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, RefusedCharactersBecomeUnderscoresAndOthersStay) {
    EXPECT_EQ(sanitizeFileName(u"\u0100:").str(), u"\u0100_");
    EXPECT_EQ(sanitizeFileName(u"a\\b/c:d?e\"f<g>h|i*j").str(), u"a_b_c_d_e_f_g_h_i_j");
}

}  // namespace
