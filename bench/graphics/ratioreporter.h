// Console reporter that keeps the fastest real time (and CPU time) of each benchmark, so that a program can
// print the ratio of our kernel's time to its peer's after the runs.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qv {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> best, bestcpu;

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            double t = run.GetAdjustedRealTime();
            if (!best.count(name) || t < best[name]) best[name] = t;
            double c = run.GetAdjustedCPUTime();
            if (!bestcpu.count(name) || c < bestcpu[name]) bestcpu[name] = c;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "ours / theirs = r" for a pair that both ran; r below 1 means ours is faster.
    void PrintRatio(const char *ours, const char *theirs) {
        if (best.count(ours) && best.count(theirs)) {
            std::printf("%s / %s = %.2f\n", ours, theirs, best[ours] / best[theirs]);
        }
    }

    // The same by CPU time, which a busy machine disturbs less.
    void PrintCpuRatio(const char *ours, const char *theirs) {
        if (bestcpu.count(ours) && bestcpu.count(theirs)) {
            std::printf("%s / %s = %.2f (CPU time)\n", ours, theirs, bestcpu[ours] / bestcpu[theirs]);
        }
    }
};

}  // namespace qv
