// Compiles and stores a generated 10,000-line program through the line
// translator, as typed lines are; reports lines per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_mode.h"
#include "compiler/line_translator.h"
#include "shell/command_loop.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

constexpr int kLines = 10000;

std::vector<std::string> program() {
  const char* const forms[] = {
      "PRINT \"TOTAL: \";TAB(20);A(I,J)*15+B;",
      "IF A$=\"Y\" AND X>=10 THEN GOSUB 500 ELSE 600",
      "FOR I=1 TO MAX(N,M,10) STEP 2",
      "INPUT \"NAME\",N$,\"AGE\",AGE",
      "A$(1,5)=CHR$(65),B$,\"END\"",
      "X%d=(P-Q*R)*(S-T*U)+X%d",
      "DATA 1,-2,\"THREE\"",
      "NEXT I",
  };
  std::vector<std::string> lines;
  char text[256];
  for (int i = 0; i < kLines; ++i) {
    const char* form = forms[i % 8];
    char body[200];
    std::snprintf(body, sizeof body, form, i % 300, i % 7);
    std::snprintf(text, sizeof text, "%d %s", 10 + i, body);
    lines.emplace_back(text);
  }
  return lines;
}

void BM_TranslateProgram(benchmark::State& state) {
  setenv("BBDEBUG", "Y", 1);
  const std::vector<std::string> lines = program();
  for (auto _ : state) {
    state.PauseTiming();
    if (WkSpc.base) uWkSpcDestroy();
    uQRBSetTotMem(16UL << 20);
    uTabSetEmpty();
    uLTinit();
    uCinit();
    uNSTinit();
    uSSTinit();
    uSinit();
    uVinit();
    uni_mode = 0;
    state.ResumeTiming();
    for (const std::string& line : lines) {
      std::snprintf(input_line, sizeof input_line, "%s", line.c_str());
      uTokenizeInputLine(0);
    }
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslateProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
