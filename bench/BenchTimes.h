#pragma once
// Runs the registered benchmarks with the console report and keeps each one's CPU time per
// iteration by name, so a program can print its ratio against the baseline of the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TimeRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type != Run::RT_Aggregate) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // 0 when the benchmark did not run (filtered out).
  double Ns(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};
