// The bundled example, exported the way the README's command does it, and the
// package opened by readers this project did not write.
#include "support/support.h"

#include <gtest/gtest.h>

using namespace qvxtest;

namespace {

class BundledExample : public ::testing::TestWithParam<const char*> {};

TEST_P(BundledExample, PackagesIntoFilesOtherReadersAccept) {
    TempDir out;
    fs::path package = out / "living-room.qvx";
    ProcessResult r =
        runProcess({(binDir() / "qvxhost").string(), "--no-prompt", GetParam(),
                    (fs::path(QVX_SOURCE_DIR) / "examples" / "living-room.json").string(), package.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(package));
    EXPECT_TRUE(fs::exists(out / "living-room.qvx.log"));
    ProcessResult check =
        runProcess({"/usr/bin/python3", (fs::path(QVX_TEST_SOURCE_DIR) / "e2e" / "check_package.py").string(),
                    package.string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(BothModes, BundledExample,
                         ::testing::Values("--separate-objects", "--single-object"));

}  // namespace
