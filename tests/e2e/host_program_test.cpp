// Whole exports through the host program, as a user runs them.
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qvxtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Small scene texts are written into a temporary folder and exported, and each test checks the
// exit status and the names left in that folder. Scene and output share the folder, so one listing
// shows both that the input stays and what the export added. Status 4 is expected when a scene
// holds nothing to export, and 1 when the scene cannot be accepted.
TEST(HostProgram, EmptySceneIsNothingExportableAndLeavesNothing) {
    TempDir dir;
    writeFile(dir / "empty.json", R"({"nodes": []})");
    ProcessResult r = runHost({"--no-prompt", (dir / "empty.json").string(), (dir / "out.qvx").string()});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_THAT(r.err, HasSubstr("nothing exportable"));
    EXPECT_THAT(listFolder(dir.path()), ElementsAre("empty.json"));
}

TEST(HostProgram, ALightAloneLeavesOnlyTheLog) {
    TempDir dir;
    writeFile(dir / "light.json",
              R"({"objects": {"sun": {"kind": "light"}}, "nodes": [{"name": "Sun", "object": "sun"}]})");
    ProcessResult r = runHost({"--no-prompt", (dir / "light.json").string(), (dir / "out.qvx").string()});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_THAT(listFolder(dir.path()), ElementsAre("light.json", "out.qvx.log"));
    // The call names no export mode, so the second line also fixes single object as the default.
    EXPECT_THAT(readLines(dir / "out.qvx.log"),
                ElementsAre("Scaling factor: 1", "Export as single object: yes",
                            "No valid objects have been found to export."));
}

TEST(HostProgram, MalformedScenesExitOneNamingFileAndPlace) {
    // The place is text the message must contain: the doubled comma is on the second line, hence
    // ":2:"; "colour" is the key that is refused; the triangle has vertices 0 to 2, so index 3 is
    // out of range and its object "tri" must be named.
    struct Case {
        const char* scene;
        const char* place;
    } cases[] = {
        {"{\"nodes\": [\n  {\"name\": \"A\",,}\n]}", ":2:"},
        {R"({"nodes": [], "colour": 1})", "colour"},
        {R"({"objects": {"tri": {"kind": "mesh", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
             "faces": [{"v": [0, 1, 3]}]}}}, "nodes": [{"name": "T", "object": "tri"}]})",
         "tri"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps leftovers of one out of the listing of the next.
        TempDir dir;
        writeFile(dir / "bad.json", c.scene);
        ProcessResult r = runHost({"--no-prompt", (dir / "bad.json").string(), (dir / "out.qvx").string()});
        EXPECT_EQ(r.status, 1) << c.scene;
        EXPECT_THAT(r.err, HasSubstr("bad.json")) << c.scene;
        EXPECT_THAT(r.err, HasSubstr(c.place)) << c.scene;
        EXPECT_THAT(listFolder(dir.path()), ElementsAre("bad.json")) << c.scene;
    }
}

}  // namespace
