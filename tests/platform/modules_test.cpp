// Module handles, module file names and the version resources found by them.
#include "platform/winapi.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qvxtest;
using ::testing::EndsWith;

namespace {

// The returned count leaves out the terminator and sets the length of the string. A handle without
// a name returns 0 and so gives an empty string.
std::u16string moduleName(HMODULE module) {
    WCHAR buffer[4096];
    DWORD n = GetModuleFileNameW(module, buffer, 4096);
    return std::u16string(buffer, n);
}

// /proc/self/exe is a symbolic link to the running executable; canonical resolves it to the real
// path, the form in which module names are expected.
std::u16string thisProgram() { return u16(fs::canonical("/proc/self/exe")); }

class ModuleNames : public ::testing::Test {
protected:
    // The host path belongs to the whole process, so it is reset after each test, also after one
    // that stopped at a failed ASSERT.
    void TearDown() override { SetHostExecutablePath(u""); }
};

TEST_F(ModuleNames, TheHostIsTheNullModule) {
    EXPECT_EQ(moduleName(nullptr), thisProgram());
    SetHostExecutablePath(u"/opt/host/bin/qvxhost");
    EXPECT_EQ(moduleName(nullptr), u"/opt/host/bin/qvxhost");
    SetHostExecutablePath(u"");
    EXPECT_EQ(moduleName(nullptr), thisProgram()) << "an empty path returns to the real one";
}

TEST_F(ModuleNames, ANameThatDoesNotFitIsCutAndReportedAsTheFullSize) {
    SetHostExecutablePath(u"/opt/qvxhost");  // 12 units
    // A result below the size means that the name fitted, a result equal to the size that it was
    // cut. With 13 units the 12 of the name and the terminator fit, giving 12; with 5 units four
    // characters and the terminator are written, giving 5.
    struct Case {
        DWORD size, result;
        std::u16string text;
    } cases[] = {
        {13, 12, u"/opt/qvxhost"},
        {12, 12, u"/opt/qvxhos"},  // no room for the terminator: cut
        {5, 5, u"/opt"},
        {1, 1, u""},
    };
    for (const Case& c : cases) {
        WCHAR buffer[32];
        // The fill reaches past the largest size tried, 13, so buffer[c.size] is inside the array
        // and shows any write beyond the stated size.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, c.size), c.result) << c.size;
        // Read up to the first zero unit, which shows that a cut name is terminated too.
        EXPECT_EQ(std::u16string(buffer), c.text) << c.size;
        EXPECT_EQ(buffer[c.size], u'#') << "nothing written past the buffer, size " << c.size;
    }
    WCHAR untouched = u'#';
    EXPECT_EQ(GetModuleFileNameW(nullptr, &untouched, 0), 0u);
    EXPECT_EQ(untouched, u'#');
}

TEST_F(ModuleNames, ARegisteredModuleIsNamedByItsRealPath) {
    // Any address inside a module identifies it, so functions of this test program serve as the
    // key to its handle.
    HMODULE program = RegisterModule(reinterpret_cast<const void*>(&thisProgram));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(RegisterModule(reinterpret_cast<const void*>(&moduleName)), program)
        << "one stable handle per file";
    EXPECT_EQ(moduleName(program), thisProgram());

    // This function lives in the platform library, a different file from the test program, and
    // must therefore get a different handle.
    HMODULE library = RegisterModule(reinterpret_cast<const void*>(&GetModuleFileNameW));
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library, program);
    std::string name = u8(moduleName(library));
    EXPECT_THAT(name, EndsWith("/libplatform.so"));
    // Resolving the name once more changes nothing, so it holds no symbolic links or relative
    // parts.
    EXPECT_EQ(name, fs::canonical(name).string());
}

TEST_F(ModuleNames, UnknownHandlesAndAddressesHaveNoName) {
    int local = 0;
    EXPECT_EQ(RegisterModule(&local), nullptr) << "a stack address lies in no module";
    // A pointer that RegisterModule did not hand out; the lookup must refuse it and return 0.
    auto* bogus = reinterpret_cast<HMODULE>(&local);
    WCHAR buffer[16] = {};
    EXPECT_EQ(GetModuleFileNameW(bogus, buffer, 16), 0u);
}

TEST(VersionResources, AreFoundThroughTheModulesFileByAnyName) {
    TempDir dir;
    HMODULE library = RegisterModule(reinterpret_cast<const void*>(&GetModuleFileNameW));
    VS_FIXEDFILEINFO info;
    info.dwProductVersionMS = 0x00020001;
    info.dwProductVersionLS = 0x00030102;
    RegisterVersionResource(library, info);

    const std::u16string file = moduleName(library);
    fs::create_symlink(u8(file), dir / "link.so");
    // The resource was registered by handle but is asked for by file name. The link has another
    // name and must still lead to the same file.
    for (const std::u16string& name : {file, u16(dir / "link.so")}) {
        // Starts at 7 so that the check for 0 proves the call wrote to it.
        DWORD handle = 7;
        DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
        ASSERT_GT(size, 0u) << u8(name);
        EXPECT_EQ(handle, 0u);
        std::vector<unsigned char> block(size);
        EXPECT_FALSE(GetFileVersionInfoW(name.c_str(), 0, size - 1, block.data())) << "too small";
        ASSERT_TRUE(GetFileVersionInfoW(name.c_str(), 0, size, block.data()));
        void* value = nullptr;
        UINT length = 0;
        // A lone backslash asks for the root of the block, the fixed version record. The pointer
        // returned points into block, which must outlive its use.
        ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
        // The test sets only the two product version fields; the signature has to be there without
        // its help.
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(fixed->dwProductVersionMS, 0x00020001u);
        EXPECT_EQ(fixed->dwProductVersionLS, 0x00030102u);
        // Only the fixed record was registered, so a query for a string table entry finds nothing.
        EXPECT_FALSE(
            VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductVersion", &value, &length));
    }
}

TEST(VersionResources, AFileWithoutOneHasNone) {
    TempDir dir;
    // The two names fail for different reasons, one file being no module and the other not
    // existing, yet both give size 0.
    writeFile(dir / "plain.dle", "not a module");
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(u16(dir / "plain.dle").c_str(), &handle), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeW(u16(dir / "absent.dle").c_str(), &handle), 0u);
    unsigned char block[256] = {};
    EXPECT_FALSE(GetFileVersionInfoW(u16(dir / "plain.dle").c_str(), 0, sizeof block, block));
    void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block, u"\\", &value, &length)) << "a block that is no version block";
}

}  // namespace
