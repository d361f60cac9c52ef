// The schedule's cost per installment step beside the latency floor of its
// critical path, and whole piped sessions of the program against a plain C
// rendering of the same dialogue, run by run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "process.h"
#include "reports.h"

namespace {

// A step's critical path is three dependent single-precision operations:
// IntAmt = curP * IR, PriAmt = E - IntAmt, ClPri = curP - PriAmt, and the
// next step starts from ClPri. This chain makes each operation wait for the
// one before it and does nothing else, so its time per step is the floor
// the latencies of a multiply and two subtracts set on any loop of the
// schedule. Floats are not reassociated (-fno-fast-math), so the compiler
// keeps the three operations as they are.
__attribute__((noinline)) float latencyFloor(float x, float IR, float E,
                                             int steps) {
  for (int k = 0; k < steps; ++k) {
    const float a = x * IR;
    const float b = E - a;
    x = x - b;
  }
  return x;
}

// Nanoseconds per clock cycle of the core, from a chain of dependent integer
// additions, each of which takes one cycle: the core's own clock, whatever
// its turbo or power state, not the time-stamp counter's. Eight additions a
// turn keep the loop's own branch off the chain's pace.
double nsPerCycle() {
  static const double measured = [] {
    constexpr std::uint64_t kTurns = 25000000;
    std::uint64_t x = 0, y = 1;
    benchmark::DoNotOptimize(y);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < kTurns; ++i) {
      // Each addition stays one instruction that waits for the one before.
      for (int k = 0; k < 8; ++k) {
        x += y;
        asm volatile("" : "+r"(x));
      }
    }
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(x);
    return std::chrono::duration<double, std::nano>(end - start).count() /
           static_cast<double>(8 * kTurns);
  }();
  return measured;
}

// Adds the time and the core cycles per installment step, from the time a
// benchmark's loop took from start.
void perStep(benchmark::State& state, std::int64_t steps,
             std::chrono::steady_clock::time_point start) {
  const auto end = std::chrono::steady_clock::now();
  const double ns =
      std::chrono::duration<double, std::nano>(end - start).count() /
      (static_cast<double>(state.iterations()) * static_cast<double>(steps));
  state.counters["ns_per_step"] = ns;
  state.counters["cycles_per_step"] = ns / nsPerCycle();
}

// Times work(P, E, IR, steps) per installment step, on inputs the compiler
// cannot see through, for the number of steps the benchmark is given.
template <typename Work>
void timePerStep(benchmark::State& state, Work work) {
  const auto steps = static_cast<int>(state.range(0));
  float P = 100000, E = 8884.88f, IR = 0.0099999998f;
  nsPerCycle();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(P);
    benchmark::DoNotOptimize(E);
    benchmark::DoNotOptimize(IR);
    auto result = work(P, E, IR, steps);
    benchmark::DoNotOptimize(result);
  }
  perStep(state, steps, start);
}

void BM_Schedule(benchmark::State& state) {
  timePerStep(state, [](float P, float E, float IR, int steps) {
    return workOutStatement(P, E, IR, static_cast<std::int16_t>(steps));
  });
}

void BM_LatencyFloor(benchmark::State& state) {
  timePerStep(state, [](float P, float E, float IR, int steps) {
    return latencyFloor(P, IR, E, steps);
  });
}

BENCHMARK(BM_Schedule)->Arg(12)->Arg(360)->Arg(32767);
BENCHMARK(BM_LatencyFloor)->Arg(12)->Arg(360)->Arg(32767);

// 2,000 statements at installment 32767 on a 32767-installment account.
std::string heavySession() {
  std::string s = "y\n1000000 9.5 32767 m 8500\n32767\n";
  for (int i = 1; i < 2000; ++i) s += "y\n32767\n";
  return s + "n\nn\n";
}

// The README's session.
const char* const kTypicalSession = "y\n100000 12 12 m 8884.88\n12\nn\nn\n";

// 20,000 statements at installment 12 of the README's account, whose time
// goes into printing rather than working out the schedule.
std::string shortStatements() {
  std::string s = "y\n100000 12 12 m 8884.88\n12\n";
  for (int i = 1; i < 20000; ++i) s += "y\n12\n";
  return s + "n\nn\n";
}

// One piped run of binary over input: its time in milliseconds, from just
// before the fork that starts it to its end, with the whole output read.
double timedRun(const char* binary, const std::string& input, PipedRun& run) {
  PipeOptions options;
  options.timeoutSeconds = 120;
  options.keep = 0;
  options.binary = binary;
  const auto start = std::chrono::steady_clock::now();
  run = runPiped(textInput(input), options);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The program's own peak resident memory over input, read under ptrace as
// it exits (a run too slow to time), and its whole output.
PipedRun measuredRun(const char* binary, const std::string& input) {
  PipeOptions options;
  options.measureMemory = true;
  options.timeoutSeconds = 120;
  options.keep = std::size_t{1} << 24;
  options.binary = binary;
  return runPiped(textInput(input), options);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the program and the plain C rendering of the same dialogue on the
// same input in pairs, one right after the other, which of the two goes
// first alternating, so that both meet the machine in the same state; then
// gives each one's median time, the median of the pairs' ratios, and each
// one's peak resident memory. Both must give the same bytes.
void sessionPairs(benchmark::State& state, const std::string& input) {
  const char* const binaries[2] = {norveltaBinary(), NORVELTA_REFERENCE};
  std::vector<double> times[2], ratios;
  for (auto _ : state) {
    double t[2];
    PipedRun run[2];
    const int first = static_cast<int>(ratios.size() % 2);
    for (int k : {first, 1 - first})
      t[k] = timedRun(binaries[k], input, run[k]);
    if (!exitedWithZero(run[0]) || !exitedWithZero(run[1]) ||
        run[0].outputSize != run[1].outputSize) {
      state.SkipWithError("a run failed, or the outputs differ in length");
      return;
    }
    times[0].push_back(t[0]);
    times[1].push_back(t[1]);
    ratios.push_back(t[0] / t[1]);
  }
  const PipedRun program = measuredRun(binaries[0], input);
  const PipedRun plain = measuredRun(binaries[1], input);
  if (!exitedWithZero(program) || !exitedWithZero(plain) ||
      program.output != plain.output) {
    state.SkipWithError("a measured run failed, or the outputs differ");
    return;
  }
  state.counters["norvelta_ms"] = median(times[0]);
  state.counters["plain_c_ms"] = median(times[1]);
  state.counters["ratio"] = median(ratios);
  state.counters["norvelta_KiB"] = static_cast<double>(program.maxRssKiB);
  state.counters["plain_c_KiB"] = static_cast<double>(plain.maxRssKiB);
  state.counters["output_bytes"] = static_cast<double>(program.outputSize);
}

void BM_TypicalSession(benchmark::State& state) {
  sessionPairs(state, kTypicalSession);
}

void BM_HeavySession(benchmark::State& state) {
  sessionPairs(state, heavySession());
}

void BM_ShortStatements(benchmark::State& state) {
  sessionPairs(state, shortStatements());
}

// Each iteration is one pair: the program's run and the plain C one.
BENCHMARK(BM_TypicalSession)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(400);
BENCHMARK(BM_HeavySession)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_ShortStatements)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
