// A console reporter that prints, once every benchmark has run, ratios of
// their real times: of the medians when the runs are repeated
// (--benchmark_repetitions), else of the single runs. Times are taken in
// seconds, whatever unit each benchmark reports in.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Ratio {
    std::string label;
    std::string numerator, denominator;  // benchmark function names, e.g. "BM_Export"
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // Of the aggregates only the median is a time: the mean is pulled
            // by outliers, the standard deviation and the coefficient of
            // variation are no times at all.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = seconds;
            } else {
                singles_[name] = seconds;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& ratio : ratios_) {
            const double numerator = seconds(ratio.numerator), denominator = seconds(ratio.denominator);
            if (numerator > 0 && denominator > 0)
                std::printf("%s: %.2f\n", ratio.label.c_str(), numerator / denominator);
        }
    }

    // The median of a repeated benchmark, else its single run; 0 if it has not run.
    double seconds(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return it->second;
        if (auto it = singles_.find(name); it != singles_.end()) return it->second;
        return 0;
    }

private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> medians_, singles_;
};

}  // namespace bench
