// The host program's report of one export, as one JSON document (the
// fields are described in docs/qvxhost.md and kept stable for scripts).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ReportedWarning {
    std::string kind, file, summary;  // UTF-8
};

struct ReportedProgram {
    std::string program;
    std::vector<std::string> arguments;
    int status = 0;
    std::string error;
    double seconds = 0;
};

struct ExportFacts {
    int status = 0;
    std::string outcome;  // written, nothing-exportable, failed, cancelled, refused
    std::string input, output, log, workingFolder, mode, message, reason;
    bool packaged = false;
    long long templates = 0, instances = 0, geometries = 0, triangles = 0, textures = 0;
    std::vector<ReportedWarning> warnings;
    std::vector<std::pair<std::string, double>> steps;
    std::vector<ReportedProgram> programs;
    double seconds = 0;
};

// The document on one line, without a line feed.
std::string reportJson(const ExportFacts& facts);

// Writes text and a line feed to the file (replaced), or to standard output
// for "-"; empty when written, else the reason it could not be.
std::string writeReport(const std::string& target, const std::string& text);
