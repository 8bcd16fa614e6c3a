// The bounding box's numbers as both reports give them: rounded at the sixth
// significant digit of the box's largest coordinate, which is as far as the
// package's six-digit numbers carry, and values within 0.00001 of zero as 0.
#include "tools/qvxcheck/report.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct RoundingCase {
    double largest;  // the box's largest coordinate in magnitude
    double value;
    const char* text;
};

class RoundedCoordinate : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(RoundedCoordinate, IsCutWhereThePackagesDigitsEnd) {
    const RoundingCase& c = GetParam();
    qvxcheck::Bounds box{{-c.largest, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(qvxcheck::roundedCoordinate(box, c.value), c.text) << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, RoundedCoordinate,
    ::testing::Values(
        // What float arithmetic makes of the dining table: a zero, a float
        // read from the file, a turn of 1.5708 for a quarter turn.
        RoundingCase{0.970004, -6.281182749544162e-06, "0"},
        RoundingCase{0.970004, 0.9499999880790712, "0.95"},
        RoundingCase{0.970004, -0.9700040353980686, "-0.970004"},
        RoundingCase{0.970004, 0.800000011920929, "0.8"}, RoundingCase{0.970004, -7.7e-07, "0"},
        RoundingCase{0.970004, -4e-06, "0"},
        // The digits left are those of the largest coordinate's sixth.
        RoundingCase{3, 0.123456789, "0.12346"}, RoundingCase{12345.678, 12345.678, "12345.7"},
        RoundingCase{12345.678, 0.04, "0"}, RoundingCase{1.23456789e7, 12345678.9, "12345700"},
        RoundingCase{1.23456789e7, -49.0, "0"}, RoundingCase{0.000123456, 0.000123456789, "0.000123457"},
        // A small box keeps its own digits down to the package's zero.
        RoundingCase{0.00002, 0.0000123, "0.0000123"}, RoundingCase{0.000001, 0.000001, "0"},
        // Nothing is written as "-0"; a number beyond double range is shown.
        RoundingCase{1, -0.0000004, "0"}, RoundingCase{1, -0.0, "0"},
        RoundingCase{1, std::numeric_limits<double>::infinity(), "inf"}));

}  // namespace
