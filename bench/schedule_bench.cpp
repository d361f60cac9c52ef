// The schedule's cost per installment step beside a bare loop of the same
// eight single-precision steps, and whole piped sessions of the program and
// of a plain C rendering of the same dialogue.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "process.h"
#include "reports.h"

namespace {

struct Bare {
  float OpPri, IntAmt, PriAmt, ClPri, TIC, TPC, TEC;
};

// The eight steps and nothing else, kept out of line like the real one.
__attribute__((noinline)) Bare bareLoop(float P, float E, float IR, int insN) {
  float curP = P, OpPri = P, IntAmt = 0, PriAmt = 0, ClPri = P;
  float TIC = 0, TPC = 0, TEC = 0;
  for (int k = 1; k <= insN; ++k) {
    OpPri = curP;
    IntAmt = curP * IR;
    PriAmt = E - IntAmt;
    ClPri = curP - PriAmt;
    TIC = TIC + IntAmt;
    TPC = TPC + PriAmt;
    TEC = TEC + E;
    curP = ClPri;
  }
  return Bare{OpPri, IntAmt, PriAmt, ClPri, TIC, TPC, TEC};
}

void perStep(benchmark::State& state, std::int64_t steps) {
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps),
                         benchmark::Counter::kIsIterationInvariantRate |
                             benchmark::Counter::kInvert);
}

// Times one schedule of state.range(0) steps per iteration, with inputs the
// compiler cannot see through.
template <typename Schedule>
void timeSchedule(benchmark::State& state, Schedule schedule) {
  const auto insN = static_cast<std::int16_t>(state.range(0));
  float P = 100000, E = 8884.88f, IR = 0.0099999998f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(P);
    benchmark::DoNotOptimize(E);
    benchmark::DoNotOptimize(IR);
    auto result = schedule(P, E, IR, insN);
    benchmark::DoNotOptimize(result);
  }
  perStep(state, insN);
}

void BM_Schedule(benchmark::State& state) {
  timeSchedule(state, [](float P, float E, float IR, std::int16_t insN) {
    return workOutStatement(P, E, IR, insN);
  });
}

void BM_BareLoop(benchmark::State& state) {
  timeSchedule(state, [](float P, float E, float IR, std::int16_t insN) {
    return bareLoop(P, E, IR, insN);
  });
}

BENCHMARK(BM_Schedule)->Arg(12)->Arg(360)->Arg(32767);
BENCHMARK(BM_BareLoop)->Arg(12)->Arg(360)->Arg(32767);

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
    const PipedRun run = runPiped(textInput(input), 120, 0, binary);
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
    const PipedRun run =
        runPiped(textInput("y\n100000 12 12 m 8884.88\n12\nn\nn\n"), 10, 0);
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
