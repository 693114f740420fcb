// The one benchmark reporter. Every comparison with an outside peer follows
// the same method: both sides in the same run on the same input, each on one
// thread, at least five repetitions interleaved at random, and the ratio the
// median of the per-repetition ratios ours / peer. Sizes are reported beside
// the times as size ratios, named so.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace ts::bench {

class Reporter : public benchmark::ConsoleReporter {
 public:
  // Each repetition's real time per iteration, by benchmark name and arguments
  // (without the attributes like /real_time that the library appends).
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
        std::vector<double>& t = times_[name];
        const size_t i = r.repetition_index < 0 ? 0 : size_t(r.repetition_index);
        if (t.size() <= i) t.resize(i + 1, 0);
        t[i] = r.GetAdjustedRealTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  // A time ratio of two benchmarks of this run, shown in the summary.
  void TimeRatio(const std::string& what, const std::string& ours, const std::string& peer) {
    timeRatios_.push_back({what, ours, peer});
  }
  // A size ratio (bytes ours / bytes of the peer or of the raw input).
  void SizeRatio(const std::string& what, double ours, double reference) {
    sizeRatios_.emplace_back(what, reference > 0 ? ours / reference : 0);
  }
  void PrintSummary() const {
    std::printf("\n");
    for (const auto& r : timeRatios_) {
      const auto o = times_.find(r.ours), p = times_.find(r.peer);
      if (o == times_.end() || p == times_.end()) {
        std::printf("time ratio %s: not measured\n", r.what.c_str());
        continue;
      }
      std::vector<double> ratios;
      for (size_t i = 0; i < std::min(o->second.size(), p->second.size()); ++i)
        if (o->second[i] > 0 && p->second[i] > 0) ratios.push_back(o->second[i] / p->second[i]);
      if (ratios.empty()) continue;
      std::sort(ratios.begin(), ratios.end());
      const size_t n = ratios.size();
      const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
      std::printf("time ratio %s (ours / peer, median of %zu paired runs): %.3f\n", r.what.c_str(), n, median);
    }
    for (const auto& [what, ratio] : sizeRatios_) std::printf("size ratio %s: %.4f\n", what.c_str(), ratio);
  }

 private:
  struct Pair {
    std::string what, ours, peer;
  };
  std::map<std::string, std::vector<double>> times_;
  std::vector<Pair> timeRatios_;
  std::vector<std::pair<std::string, double>> sizeRatios_;
};

// Runs the registered benchmarks through `reporter`: five repetitions
// interleaved at random unless the command line says otherwise (later flags
// win), then the summary.
inline int RunBenchmarks(int argc, char** argv, Reporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char noAggregates[] = "--benchmark_report_aggregates_only=false";
  args.insert(args.begin() + 1, {repetitions, interleave, noAggregates});
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}

}  // namespace ts::bench
