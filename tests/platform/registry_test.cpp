// The registry stand-in read from registry export files.
#include "platform/winapi.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qvxtest;
using ::testing::HasSubstr;

namespace {

// Written without its root, because the root goes separately as an HKEY. It is narrow text and
// needs u16 before a query.
const char kCommandKey[] = "SOFTWARE\\classes\\WinZip\\shell\\open\\command";

class Registry : public ::testing::Test {
protected:
    // The loaded registry is shared by the whole process, and loading an empty path empties it, so
    // no keys pass on to the next test.
    void TearDown() override { LoadRegistryFile(u"", nullptr); }

    // The fixed name r.reg matters: the messages expected in
    // BadFilesAreRefusedWithFileLineAndReason begin with it.
    void load(const std::string& content) {
        writeFile(dir / "r.reg", content);
        std::u16string error;
        ASSERT_TRUE(LoadRegistryFile(u16(dir / "r.reg"), &error)) << u8(error);
    }
    // Returns a value, which a gtest ASSERT does not allow, so an unexpected success is reported
    // by EXPECT and the error comes back empty or as it was left.
    std::u16string loadError(const std::string& content) {
        writeFile(dir / "r.reg", content);
        std::u16string error;
        EXPECT_FALSE(LoadRegistryFile(u16(dir / "r.reg"), &error)) << content;
        return error;
    }
    // Tests only whether a key exists: the handle is closed at once and the return code is all
    // that remains. After a failed open the handle must be null.
    static LONG open(const std::u16string& key) {
        HKEY h = nullptr;
        LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h);
        if (rc == ERROR_SUCCESS) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
        else EXPECT_EQ(h, nullptr);
        return rc;
    }
    static std::u16string query(HKEY root, const std::u16string& key, LONG* rc = nullptr) {
        WCHAR buffer[MAX_PATH] = {};
        // The size is counted in bytes, not in WCHAR units, hence sizeof the whole array.
        LONG size = sizeof buffer;
        LONG result = RegQueryValueW(root, key.c_str(), buffer, &size);
        if (rc) *rc = result;
        // The marker keeps a failed query apart from a key whose default value is empty, which
        // reads as u"".
        return result == ERROR_SUCCESS ? std::u16string(buffer) : u"<failed>";
    }

    TempDir dir;
};

TEST_F(Registry, AnEditorExportWithEscapesCommentsAndOtherValueKinds) {
    // Two layers of escapes lie on top of each other. The four backslashes after C: in this source
    // are two in the file and one in the value read. The hex value ends its line with a backslash
    // and goes on in the next.
    load(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; WinZip's open command\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip\\shell\\open\\command]\r\n"
        "@=\"\\\"C:\\\\Program Files\\\\WinZip\\\\winzip32.exe\\\" \\\"%1\\\"\"\r\n"
        "\"Flags\"=dword:00000001\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"Name\"=\"value\"\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n");
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u16(std::string(kCommandKey))),
              u"\"C:\\Program Files\\WinZip\\winzip32.exe\" \"%1\"");
    // This key comes after the continued hex value and has no values itself. Opening it shows that
    // the reader found its way back to key lines.
    EXPECT_EQ(open(u"SOFTWARE\\Other"), ERROR_SUCCESS);
}

TEST_F(Registry, KeysExistWithTheirParentsWhateverTheCase) {
    // Only the deepest key is written in the file; the keys above it must come into being with it.
    load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip\\shell\\open\\command]\n@=\"zip\"\n");
    EXPECT_EQ(open(u"SOFTWARE\\classes\\WinZip"), ERROR_SUCCESS);
    EXPECT_EQ(open(u"software\\CLASSES\\winzip\\Shell"), ERROR_SUCCESS);
    EXPECT_EQ(open(u"SOFTWARE\\classes\\WinRar"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open(u"SOFTWARE\\classes\\Win"), ERROR_FILE_NOT_FOUND) << "a prefix of a name is no key";
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"software\\classes\\winzip\\SHELL\\open\\command"), u"zip");
}

TEST_F(Registry, QueriesBelowAnOpenedKey) {
    load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip\\shell\\open\\command]\n@=\"zip\"\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\classes\\WinZip", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // The path is relative to the opened key, not to the root. The key shell below exists only as
    // a parent of open\command, so it has no default value of its own.
    EXPECT_EQ(query(key, u"shell\\open\\command"), u"zip");
    LONG rc = 0;
    query(key, u"shell\\print", &rc);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(key, u"shell", &rc), u"") << "a key without a default value reads as empty";
    EXPECT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE) << "closed twice";
}

TEST_F(Registry, QueryFollowsTheByteSizeContract) {
    load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=\"abcd\"\n");
    // Four characters and the terminator, 5 units of 2 bytes, make 10 bytes.
    const LONG needed = 5 * sizeof(WCHAR);
    LONG size = 0;
    EXPECT_EQ(RegQueryValueW(HKEY_LOCAL_MACHINE, u"K", nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, needed) << "no buffer: the size it takes, terminator included";

    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // One byte short of the need. The size goes in as the room available and comes back as the
    // room required, so it has to be set again before each call.
    size = needed - 1;
    EXPECT_EQ(RegQueryValueW(HKEY_LOCAL_MACHINE, u"K", buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer[0], u'#') << "nothing written into a buffer that is too small";

    size = needed;
    EXPECT_EQ(RegQueryValueW(HKEY_LOCAL_MACHINE, u"K", buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(size, needed);
}

TEST_F(Registry, UnicodeEditorExportsAreRead) {
    // The text starts with the byte order mark U+FEFF. The accented letters in the key and the
    // value would come out wrong if the bytes were read one by one.
    std::u16string text =
        u"\xFEFFWindows Registry Editor Version "
        u"5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K\u00e9]\r\n@=\"\u00fc\"\r\n";
    std::string bytes;
    for (char16_t c : text) {
        // The low byte goes first, which makes the file UTF-16 little endian: U+FEFF becomes FF
        // FE, and U+00E9 becomes E9 00.
        bytes.push_back(char(c & 0xff));
        bytes.push_back(char(c >> 8));
    }
    load(bytes);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, u"K\u00e9"), u"\u00fc");
}

TEST_F(Registry, EmptyPathGivesAnEmptyRegistry) {
    load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip]\n");
    // Makes sure that the key was there, so that its absence below is due to the empty path.
    ASSERT_EQ(open(u"SOFTWARE\\classes\\WinZip"), ERROR_SUCCESS);
    std::u16string error;
    ASSERT_TRUE(LoadRegistryFile(u"", &error));
    EXPECT_EQ(open(u"SOFTWARE\\classes\\WinZip"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open(u""), ERROR_SUCCESS) << "the root itself always opens";
}

TEST_F(Registry, BadFilesAreRefusedWithFileLineAndReason) {
    struct Case {
        std::string content, fragment;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE\\K]\n", "r.reg:1: not a registry file"},
        {"", "r.reg:1: not a registry file"},
        {"REGEDIT4\n@=\"x\"\n", "r.reg:2: a value before the first key"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=\"C:\\Program\"\n", "r.reg:3: unknown escape \\P"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=\"open\n", "r.reg:3: a quoted text is not closed"},
        {"REGEDIT4\n[HKLM\\K]\n", "r.reg:2: unknown root key \"HKLM\""},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K\n", "r.reg:2: a key line must end with ]"},
        {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\K]\n", "r.reg:2: deleting keys is not supported"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=-\n", "r.reg:3: deleting values"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@ \"x\"\n", "r.reg:3: a value needs ="},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=\"x\" trailing\n", "r.reg:3: unexpected text"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"n\"=dword:123456789\n", "r.reg:3: a dword value"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"n\"=hex:01,0z\n", "r.reg:3: a hex value"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"n\"=hex:01,\\", "r.reg:3: a hex value is not finished"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\nvalue=1\n", "r.reg:3: expected a [key]"},
    };
    for (const Case& c : cases) EXPECT_THAT(u8(loadError(c.content)), HasSubstr(c.fragment)) << c.content;
}

TEST_F(Registry, ABadFileLeavesTheRegistryAsItWas) {
    load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip]\n");
    loadError("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Other]\nbroken\n");
    EXPECT_EQ(open(u"SOFTWARE\\classes\\WinZip"), ERROR_SUCCESS);
    EXPECT_EQ(open(u"Other"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AMissingFileIsNamed) {
    std::u16string error;
    // The file is not created here, so the error has to name the path that was asked for.
    EXPECT_FALSE(LoadRegistryFile(u16(dir / "absent.reg"), &error));
    EXPECT_THAT(u8(error), HasSubstr((dir / "absent.reg").string()));
}

TEST_F(Registry, ANonStringDefaultValueIsNoText) {
    load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n@=dword:00000001\n");
    LONG rc = 0;
    // The text returned is of no interest; only the code is checked, and any failure will do.
    query(HKEY_LOCAL_MACHINE, u"K", &rc);
    EXPECT_NE(rc, ERROR_SUCCESS);
}

}  // namespace
