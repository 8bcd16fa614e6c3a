// Batch mode of the host program: many inputs exported into one folder,
// each by a process of its own (the exporter serves one export at a time),
// several side by side.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct BatchSettings {
    std::string program;               // the host program itself, run once per input
    std::vector<std::string> options;  // given to every export
    std::string folder;                // FOLDER/<input name>.qvx
    std::vector<std::string> inputs;
    int jobs = 0;                       // exports side by side; 0: one per processor available
    std::optional<std::string> report;  // JSON Lines, one document per input ("-": standard output)
    bool progress = false;              // a progress line on standard error (a terminal)
};

// Runs the batch: one line per input as it ends and a summary line on
// standard error; the worst exit status of the exports (2 when the batch
// itself is refused before any export).
int runBatch(const BatchSettings& settings);

// The output of an input: FOLDER/ and the input's file name without its
// last extension, then ".qvx".
std::string batchOutputName(const std::string& folder, const std::string& input);
