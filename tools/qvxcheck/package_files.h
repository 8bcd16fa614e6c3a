// The files of a package as a reader finds them. An export leaves one of two
// things at its output name:
//
// - a zip archive of the working folder, when an archiver packed it: every
//   file under its plain name, content.xml among them;
// - the content description itself, when no archiver was found: the data
//   files then lie in the folder "data/" beside it.
//
// PackageFiles hides which of the two it is, so the checks read files by the
// name that content.xml, an OBJ or an MTL file gives.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvxcheck {

class PackageFiles {
public:
    enum class Kind { Zip, Folder };

    // Opens the package at path: a zip archive when the file does not begin
    // with markup, else a content description with its data folder. Null,
    // with error set to one line, when the file cannot be opened or is not
    // a zip archive; unreadable (when given) then tells the first (the file
    // is missing, a folder, or may not be read) from the second (a file was
    // read and is no package).
    static std::unique_ptr<PackageFiles> open(const std::filesystem::path& path, std::string& error,
                                              bool* unreadable = nullptr);

    virtual ~PackageFiles() = default;

    Kind kind() const { return kind_; }
    // Where the data files are looked for, for messages: "the zip" or the
    // data folder's path.
    virtual std::string where() const = 0;

    // The text of the content description; nullopt with error set when the
    // package has none or it cannot be read.
    virtual std::optional<std::string> contentDescription(std::string& error) = 0;

    // Whether a data file of that plain name is in the package.
    virtual bool has(const std::string& name) const = 0;
    // Its bytes; nullopt with error set when it is missing or unreadable.
    virtual std::optional<std::string> read(const std::string& name, std::string& error) = 0;

    // Reads every stored file once to the end, so that damage anywhere (a
    // checksum that does not match, a stream that does not inflate) shows
    // even in files nothing names. One entry per damaged file.
    struct Damage {
        std::string name, reason;
    };
    virtual std::vector<Damage> verifyAll() = 0;

protected:
    explicit PackageFiles(Kind kind) : kind_(kind) {}

private:
    Kind kind_;
};

// The name of the content description inside a zip package.
inline constexpr const char* kContentName = "content.xml";

// Whether a name from content.xml, an OBJ or an MTL file is a plain file
// name: not empty, no folder part, not "." or "..". Packages hold plain
// names only, and a name that climbs out of the package is refused before
// any file is opened.
bool isPlainFileName(const std::string& name);

}  // namespace qvxcheck
