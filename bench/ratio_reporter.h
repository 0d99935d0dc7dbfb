// Prints Google Benchmark's usual table, then one ratio line per pair of benchmarks whose
// names differ only in a suffix (e.g. BM_X_Library against its baseline BM_X_RawSocket):
// how many times the real time per iteration of the first is that of the second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace qor::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::string subject, std::string baseline)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular),
          subject_(std::move(subject)),
          baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %12s\n", "time per iteration, subject / baseline", "ratio");
        for (const auto& [name, time] : times_) {
            const auto at = name.find(subject_);
            if (at == std::string::npos) continue;
            std::string other = name;
            other.replace(at, subject_.size(), baseline_);
            const auto baseline = times_.find(other);
            if (baseline == times_.end() || baseline->second <= 0) continue;
            std::printf("%-44s %12.2f\n", name.c_str(), time / baseline->second);
        }
        std::fflush(stdout);
    }

private:
    std::string subject_;
    std::string baseline_;
    std::map<std::string, double> times_;
};

/// Runs the registered benchmarks with the ratio table; returns main's exit code.
inline int runWithRatios(int argc, char** argv, const char* subject, const char* baseline) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(subject, baseline);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qor::bench
