// What the test programs share: temporary folders, files, processes, a
// recording window front end and small scenes.
#pragma once

#include "host/interface.h"
#include "platform/winuser.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvxtest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // name is UTF-8, as every text of the tests.
    fs::path operator/(const std::string& name) const {
        return path_ / fs::path(std::u8string(name.begin(), name.end()));
    }
    // The folder as the exporter writes folders: with a trailing separator.
    std::u16string folder() const;

private:
    fs::path path_;
};

std::u16string u16(const fs::path& p);
std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& text);
std::string readFile(const fs::path& p);
std::vector<std::string> readLines(const fs::path& p);
std::vector<std::string> splitLines(const std::string& text);
void writeFile(const fs::path& p, const std::string& content);
// Names of the entries of a folder, sorted.
std::vector<std::string> listFolder(const fs::path& p);

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not end normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out, err;
};

#if !defined(_WIN32)
// A program to start with an argument vector (argv[0] is the program), its
// input /dev/null, its output and error streams collected through pipes.
struct Launch {
    std::vector<std::string> argv;
    fs::path cwd;                  // empty: this program's own
    long long fileSizeLimit = -1;  // bytes per file, as a quota or a small disk would refuse them
    bool ownGroup = false;         // a process group of its own, as a terminal's job
};
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;  // pipes: no file-size limit applies to them
};
// Starts the program and returns at once, so that the caller can signal it
// or start others; finishProcess collects what it wrote and waits for its end.
Child startProcess(const Launch& launch);
ProcessResult finishProcess(const Child& child);
#endif
// Both in one.
ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& workDir = {});

// A zip archive read by Info-ZIP's unzip: the entry names in archive order,
// and one entry's bytes.
std::vector<std::string> unzipNames(const fs::path& archive);
std::string unzipMember(const fs::path& archive, const std::string& name);

// A text as a JSON or registry-file string: quoted, with quotation marks
// and backslashes escaped.
std::string quotedString(const std::string& text);

// The one working folder (_qvx...) that an export left in the folder, or an
// empty path when there is none.
fs::path workingFolderIn(const fs::path& folder);

// The folder the built programs land in.
fs::path binDir();
// The built host program with the arguments after its name.
std::vector<std::string> hostCommand(const std::vector<std::string>& args);
ProcessResult runHost(const std::vector<std::string>& args, const fs::path& workDir = {});

#if !defined(_WIN32)
// Records message boxes and answers modal dialogs with a fixed result. (On
// Windows the windows are the system's, with no front end to stand in.)
class RecordingFrontEnd : public WindowFrontEnd {
public:
    RecordingFrontEnd();
    ~RecordingFrontEnd() override;
    int messageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
    void runModal(HWND dialog) override;

    struct Box {
        std::u16string text, caption;
        UINT type;
    };
    std::vector<Box> boxes;
    std::vector<std::u16string> modalCaptions;
    INT_PTR modalAnswer = IDOK;

private:
    WindowFrontEnd* previous_;
};
#endif

// Small scene pieces.
TriObject* addTriangleMesh(Scene& scene);  // one triangle
TriObject* addBoxMesh(Scene& scene, float size = 1.0f);
}  // namespace qvxtest

namespace qvxtest {
// Makes the test program stand in for the loaded exporter module: keeps its
// handle in hInstance and registers the module's resources, once.
void useTestProgramAsModule();
}  // namespace qvxtest
