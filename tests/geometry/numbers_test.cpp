// The text forms of numbers: snapping, axes, factor, decimal point, and the
// fast conversion checked against printf's "%.Pg".
#include "geometry/numbers.h"

#include "support/support.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

using qvxtest::u8;

namespace {

// Narrows wide text so that it compares with plain literals and prints readably on failure.
std::string text(const MCHAR* s) { return u8(s); }

// The "vt" and "vn" line texts, which have no wide form.
std::string uvLine(const NumberStyle& e, const Point3& uvw) {
    char out[kNumberTextSize];
    // The returned length ends the string, so no terminator is needed. Both arguments are
    // evaluated before the constructor copies, so `out` is filled by then.
    return std::string(out, size_t(uvText(e, uvw, out)));
}
std::string normalLine(const NumberStyle& e, const Point3& direction) {
    char out[kNumberTextSize];
    return std::string(out, size_t(normalText(e, direction, out)));
}

// The reference side of the comparison tests. It snaps the value first, as the fast conversion
// does: plain printf would write 0.00001f as 1e-05, where "0" is wanted.
std::string printfText(float value, int precision) {
#if defined(_WIN32)
    // The Windows C library drops the sign of some NaNs; glibc keeps it, and
    // so does the conversion, whose text is the same on both systems.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
#endif
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, double(snapToZero(value)));
    return buffer;
}

// Converts a single value, so no separator appears, and reads the result back as a C string, which
// also relies on the terminator being written.
std::string fastText(float value, int precision) {
    char buffer[kNumberTextSize];
    numberText(&value, 1, precision, buffer);
    return buffer;
}

// Rounds a double to the closest float, which may lie on the other side of a decimal limit than
// the literal does.
float nearest(double v) { return float(v); }

TEST(NumberTextTest, SnapsValuesNearZeroWidenedToDouble) {
    // Compares bits because -0.0f == 0.0f holds, so an ordinary comparison would pass even if the
    // sign survived.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(snapToZero(-0.0f)), 0u) << "-0 becomes +0";
    EXPECT_EQ(snapToZero(0.0000099f), 0.0f);
    EXPECT_EQ(snapToZero(nearest(0.00001)), 0.0f) << "0.00001f widens to 0.0000099999997";
    EXPECT_EQ(snapToZero(nearest(-0.00001)), 0.0f);
    EXPECT_EQ(snapToZero(0.00002f), 0.00002f);
    EXPECT_EQ(snapToZero(-0.00002f), -0.00002f);
    EXPECT_TRUE(std::isnan(snapToZero(std::numeric_limits<float>::quiet_NaN())));
}

struct OneValue {
    float value;
    const char* expected;
};

TEST(NumberTextTest, FormatFloatWritesSixSignificantDigitsInTheGeneralForm) {
    NumberStyle e;
    // The rows sit where the general form changes. With six digits, 1000000 has exponent 6 and
    // 0.00005 has exponent -5, so both take the exponent form; 123456.7 rounds up to 123457;
    // 0.0000100001 lies just above the snapping limit and keeps its digits.
    const OneValue cases[] = {
        {-0.0f, "0"},
        {0.0000099f, "0"},
        {nearest(0.00001), "0"},
        {1.0f / 3.0f, "0.333333"},
        {nearest(0.0000100001), "1.00001e-05"},
        {0.00005f, "5e-05"},
        {1000000.0f, "1e+06"},
        {999.5f, "999.5"},
        {-2.5f, "-2.5"},
        {123456.7f, "123457"},
        {std::numeric_limits<float>::infinity(), "inf"},
    };
    for (const OneValue& c : cases) EXPECT_EQ(text(e.formatFloat(c.value)), c.expected) << c.value;
}

TEST(NumberTextTest, VectorOperationsMapAxesScaleAndSnap) {
    NumberStyle e;
    e.zUp = 1;
    // With zUp set the axes keep their order. The factor applies before the text is made: 1.5 *
    // 2.54 = 3.81, and 0.000001 * 2.54 is still small enough to snap to 0.
    EXPECT_EQ(text(e.formatPoint({1.5f, -2.0f, 0.000001f}, 2.54f)), "3.81 -5.08 0");
    EXPECT_EQ(normalLine(e, {0.0f, 0.0f, -1.0f}), "0 0 -1");
    // An axis of zero length is written as the x axis, and the angle is kept.
    EXPECT_EQ(text(e.formatAxisAngle({0.0f, 0.0f, 0.0f}, 0.5f)), "1 0 0 0.5");
    EXPECT_EQ(text(e.formatAxisAngle({0.0f, 1.0f, 0.0f}, -1.25f)), "0 1 0 -1.25");
    EXPECT_EQ(text(e.formatColor({0.5f, 0.25f, 1.0f})), "0.5 0.25 1");

    e.zUp = 0;
    // With zUp clear, (x, y, z) is written as (x, z, -y): the tiny z moves to the middle as 0, and
    // -(-5.08) ends the text as 5.08.
    EXPECT_EQ(text(e.formatPoint({1.5f, -2.0f, 0.000001f}, 2.54f)), "3.81 0 5.08");
    EXPECT_EQ(normalLine(e, {0.0f, 0.0f, -1.0f}), "0 -1 0") << "the negated zero of -y is 0";
    EXPECT_EQ(text(e.formatAxisAngle({0.0f, 1.0f, 0.0f}, 2.0f)), "0 0 -1 2") << "the angle is not mapped";
    EXPECT_EQ(text(e.formatColor({0.1f, 0.2f, 0.3f})), "0.1 0.2 0.3") << "colours are not mapped";
}

TEST(NumberTextTest, TextureCoordinatesFlipV) {
    NumberStyle e;
    // v is written as 1 - v, here 1 - 0.75 = 0.25, and the third component, 9, is left out.
    EXPECT_EQ(uvLine(e, {0.25f, 0.75f, 9.0f}), "0.25 0.25");
    EXPECT_EQ(uvLine(e, {0.3f, 0.1f, 0.0f}), "0.3 0.9");
    EXPECT_EQ(uvLine(e, {1.0f, 0.0f, 0.0f}), "1 1");
}

TEST(NumberTextTest, PrecisionIsTheExportersAndHeldToOneDigit) {
    NumberStyle e;
    e.precision = 3;
    EXPECT_EQ(text(e.formatFloat(3.14159f)), "3.14");
    e.precision = 9;
    EXPECT_EQ(text(e.formatFloat(0.1f)), "0.100000001");
    // A precision of 0 acts as 1, so 3.14159 is written as "3".
    e.precision = 0;
    EXPECT_EQ(text(e.formatFloat(3.14159f)), "3");
    // The longest text there is still fits whole.
    e.precision = 9;
    const float big = -std::numeric_limits<float>::max();
    // Each number takes 15 characters, so four of them and three spaces make 63, plus the
    // terminator. The axis is written as given, not normalised.
    EXPECT_EQ(text(e.formatAxisAngle({big, big, big}, big)),
              "-3.40282347e+38 -3.40282347e+38 -3.40282347e+38 -3.40282347e+38");
}

// The process may run under a locale whose decimal separator is a comma. The
// machine's locales may not include one: then one is generated for the test.
class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // Windows has every locale, under its own names.
        ASSERT_NE(std::setlocale(LC_ALL, kLocale), nullptr) << "no decimal-comma locale available";
#else
        if (!std::setlocale(LC_ALL, kLocale)) {
            // The locale is compiled into a folder named after it inside the temporary folder,
            // which is where glibc looks once LOCPATH names the parent. LOCPATH must therefore be
            // set before setlocale is tried again.
            qvxtest::ProcessResult made = qvxtest::runProcess(
                {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", (locales.path() / kLocale).string()});
            ASSERT_EQ(made.status, 0)
                << "cannot generate " << kLocale
                << " (the locales package provides localedef and its sources): " << made.err;
            ::setenv("LOCPATH", locales.path().c_str(), 1);
            ASSERT_NE(std::setlocale(LC_ALL, kLocale), nullptr) << "no decimal-comma locale available";
        }
#endif
        // Proves that the C library now writes a comma; without this the tests could pass under a
        // locale that changes nothing.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%g", 0.5);
        ASSERT_STREQ(probe, "0,5") << "the locale does not write a decimal comma";
    }
    // The locale belongs to the whole process, so it must go back to "C": otherwise printfText
    // would write commas in later tests. GoogleTest runs this even when an assertion in SetUp
    // fails.
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
#if !defined(_WIN32)
        ::unsetenv("LOCPATH");
#endif
    }
#if defined(_WIN32)
    static constexpr const char* kLocale = "German_Germany.1252";
#else
    static constexpr const char* kLocale = "de_DE.UTF-8";
#endif
    qvxtest::TempDir locales;
};

TEST_F(CommaLocaleTest, TextsStillCarryDecimalPoints) {
    NumberStyle e;
    EXPECT_EQ(text(e.formatColor({0.5f, 0.25f, 1.0f})), "0.5 0.25 1");
    EXPECT_EQ(text(e.formatFloat(0.00005f)), "5e-05");
    EXPECT_EQ(text(e.formatPoint({1.5f, -2.0f, 0.25f}, 2.54f)), "3.81 -5.08 0.635");
    EXPECT_EQ(uvLine(e, {0.3f, 0.1f, 0.0f}), "0.3 0.9");
    EXPECT_EQ(normalLine(e, {0.5773f, -0.7071f, 0.0f}), "0.5773 -0.7071 0");
    EXPECT_EQ(text(e.formatAxisAngle({0.0f, 0.0f, 1.0f}, 1.5708f)), "0 0 1 1.5708");
}

// The fast conversion must give printf's text for every value it can meet.
TEST(NumberTextTest, FastConversionEqualsPrintfOnBoundaryValues) {
    const float inf = std::numeric_limits<float>::infinity();
    // Includes exact ties and carries. At one digit 2.5 rounds half to even, giving 2; at six
    // digits 999999.5 carries to 1000000 and so changes to 1e+06.
    const float boundary[] = {
        0.0f,
        -0.0f,
        1.0f,
        -1.0f,
        0.5f,
        1.5f,
        2.5f,
        0.125f,
        0.375f,
        999999.5f,
        999999.4f,
        999999.6f,
        1000000.0f,
        999.5f,
        0.0001f,
        0.00009999999f,
        0.00001f,
        0.0000100001f,
        0.000099999995f,
        9.5f,
        99.5f,
        0.95f,
        0.095f,
        123456.5f,
        1234567.0f,
        16777216.0f,
        16777217.0f,
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::min(),
        std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::epsilon(),
        inf,
        -inf,
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
    };
    for (int precision = 1; precision <= 9; ++precision)
        for (float v : boundary)
            EXPECT_EQ(fastText(v, precision), printfText(v, precision)) << v << " at " << precision;
    // Values of the form d.5 * 10^k, which round half-way at a given precision.
    for (int precision = 1; precision <= 9; ++precision)
        for (int digits = 1; digits < 100000; digits = digits * 3 + 1)
            for (int k = -8; k <= 8; ++k) {
                // digits runs 1, 4, 13, 40 and so on. With k = 0, 4.5 at one digit and 13.5 at two
                // are exact ties; for negative k the float usually lies slightly to one side of
                // the tie, which the conversion must notice.
                const float v = float((digits + 0.5) * std::pow(10.0, k));
                ASSERT_EQ(fastText(v, precision), printfText(v, precision)) << v << " at " << precision;
            }
}

TEST(NumberTextTest, FastConversionEqualsPrintfOnMillionsOfRandomFloats) {
    // The fixed seed repeats the engine's sequence, but the standard leaves the distributions'
    // algorithms to each library, so the values can differ between systems.
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<std::uint32_t> anyBits;
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::uniform_int_distribution<int> anyPrecision(1, 9);
    long mismatches = 0;
    for (int i = 0; i < 3000000; ++i) {
        // Every bit pattern (NaNs, infinities, subnormals included), and
        // values spread over the magnitudes geometry has.
        const float v = i % 2 ? std::bit_cast<float>(anyBits(random))
                              : float(mantissa(random) * std::pow(10.0, exponent(random)));
        // Multiples of 4 are even, so the varied precisions fall on the scaled values, while the
        // raw bit patterns are converted with 6 digits.
        const int precision = i % 4 == 0 ? anyPrecision(random) : 6;
        if (fastText(v, precision) != printfText(v, precision)) {
            // Reports the bits because the printed text can't identify the float: many NaNs share
            // one text.
            ADD_FAILURE() << "value bits " << std::bit_cast<std::uint32_t>(v) << " at " << precision << ": "
                          << fastText(v, precision) << " vs " << printfText(v, precision);
            // Stops after the eleventh mismatch, so a broken conversion doesn't flood the log.
            if (++mismatches > 10) break;
        }
    }
}

TEST(NumberTextTest, ManyValuesJoinWithSingleSpaces) {
    const float values[4] = {1.0f, -0.0f, 0.00005f, 2.5f};
    char buffer[kNumberTextSize];
    const int length = numberText(values, 4, 6, buffer);
    EXPECT_STREQ(buffer, "1 0 5e-05 2.5");
    // The length counts the separators but not the terminator: 1 + 1 + 5 + 3 characters and three
    // spaces make 13.
    EXPECT_EQ(length, 13);
}

}  // namespace
