// The main of every benchmark program. A figure and its baseline must see the
// same machine: on a machine shared with other work, a figure measured in one
// stretch and its baseline in the next can differ by the load alone. So each
// benchmark runs as repetitions whose order is shuffled with every other
// benchmark's of the program, and the report gives their mean, median and
// spread. Flags given on the command line come after these and win.
#include <benchmark/benchmark.h>

#include <vector>

int main(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=12";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  static char min_time[] = "--benchmark_min_time=0.05";
  std::vector<char*> args{argv[0], repetitions, interleaving, aggregates, min_time};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
