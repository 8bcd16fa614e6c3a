#include "qvxhost/report.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Absent facts are null rather than empty texts, so that a script can tell
// "no log" from a log of an empty name.
nlohmann::json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

}  // namespace

std::string reportJson(const ExportFacts& f) {
    nlohmann::json doc = nlohmann::json::object();
    doc["status"] = f.status;
    doc["outcome"] = f.outcome;
    doc["input"] = f.input;
    doc["output"] = textOrNull(f.output);
    doc["packaged"] = f.packaged;
    doc["log"] = textOrNull(f.log);
    doc["working_folder"] = textOrNull(f.workingFolder);
    doc["mode"] = textOrNull(f.mode);
    doc["message"] = f.message;
    doc["reason"] = textOrNull(f.reason);
    doc["counts"] = {{"templates", f.templates},
                     {"instances", f.instances},
                     {"geometries", f.geometries},
                     {"triangles", f.triangles},
                     {"textures", f.textures}};
    nlohmann::json warnings = nlohmann::json::array();
    for (const ReportedWarning& w : f.warnings)
        warnings.push_back({{"kind", w.kind}, {"file", textOrNull(w.file)}, {"text", w.summary}});
    doc["warnings"] = warnings;
    nlohmann::json steps = nlohmann::json::array();
    for (const auto& step : f.steps) steps.push_back({{"name", step.first}, {"seconds", step.second}});
    doc["steps"] = steps;
    nlohmann::json programs = nlohmann::json::array();
    for (const ReportedProgram& p : f.programs)
        programs.push_back({{"program", p.program},
                            {"arguments", p.arguments},
                            {"status", p.status},
                            {"error", textOrNull(p.error)},
                            {"seconds", p.seconds}});
    doc["programs"] = programs;
    doc["seconds"] = f.seconds;
    // Names from the file system need not be UTF-8: such bytes become U+FFFD
    // rather than a document that cannot be written.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string writeReport(const std::string& target, const std::string& text) {
    const std::string line = text + "\n";
    if (target == "-") {
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
            return std::strerror(errno);
        return {};
    }
#ifdef _WIN32
    // By its wide name: the narrow one would go through the code page.
    std::FILE* file =
        _wfopen(std::filesystem::path(std::u8string(target.begin(), target.end())).c_str(), L"wb");
#else
    std::FILE* file = std::fopen(target.c_str(), "wb");
#endif
    if (!file) return std::strerror(errno);
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) return std::strerror(written ? errno : writeError);
    return {};
}
