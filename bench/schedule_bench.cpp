// The schedule's cost per installment step beside the latency floor of its
// critical path, and whole piped sessions of the program and of a plain C
// rendering of the same dialogue.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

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

// Pipe runs that read the program's own peak resident memory as it exits.
const PipeOptions measured = [] {
  PipeOptions options;
  options.measureMemory = true;
  return options;
}();

// 2,000 statements at installment 32767 on a 32767-installment account.
std::string longSession() {
  std::string s = "y\n1000000 9.5 32767 m 8500\n32767\n";
  for (int i = 1; i < 2000; ++i) s += "y\n32767\n";
  return s + "n\nn\n";
}

void wholeSession(benchmark::State& state, const char* binary) {
  const std::string input = longSession();
  long rss = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    PipeOptions options = measured;
    options.timeoutSeconds = 120;
    options.keep = 0;
    options.binary = binary;
    const PipedRun run = runPiped(textInput(input), options);
    if (!exitedWithZero(run)) state.SkipWithError("run failed");
    rss = run.maxRssKiB;
    bytes = run.outputSize;
  }
  state.counters["peak_rss_KiB"] = static_cast<double>(rss);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_WholeSession_Norvelta(benchmark::State& state) {
  wholeSession(state, norveltaBinary());
}

void BM_WholeSession_PlainC(benchmark::State& state) {
  wholeSession(state, NORVELTA_REFERENCE);
}

void BM_OrdinarySession_Norvelta(benchmark::State& state) {
  long rss = 0;
  for (auto _ : state) {
    PipeOptions options = measured;
    options.timeoutSeconds = 10;
    options.keep = 0;
    const PipedRun run =
        runPiped(textInput("y\n100000 12 12 m 8884.88\n12\nn\nn\n"), options);
    rss = run.maxRssKiB;
  }
  state.counters["peak_rss_KiB"] = static_cast<double>(rss);
}

BENCHMARK(BM_WholeSession_Norvelta)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_WholeSession_PlainC)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_OrdinarySession_Norvelta)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
