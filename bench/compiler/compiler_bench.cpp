// Tokenising and recognising typical program lines.
#include <benchmark/benchmark.h>

#include "compiler/statement_dispatcher.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"

namespace {

const char* const kLines[] = {
    "100 PRINT \"TOTAL: \";TAB(20);A(I,J)*1.5+B;",
    "110 IF A$=\"Y\" AND X>=10 THEN GOSUB 500 ELSE 600",
    "120 FOR I=1 TO MAX(N,M,10) STEP 2",
    "130 INPUT \"NAME\",N$,\"AGE\",AGE",
    "140 A$(1,5)=CHR$(65),B$,\"END\"",
};

// The calls pass nothing to each other but work through shared translator state: nxtsym leaves the
// current symbol in uSYMB, so their order matters.
void recognise(const char* line) {
  uSYNTinit();
  uTOKENIZE(line);
  nxtsym();
  // Steps over the leading line number, such as 100 in "100 PRINT", so uRstmt starts at the
  // statement itself.
  if (uSYMB == kTokInteger) nxtsym();
  uRstmt();
  uCHKeol();
}

void BM_RecogniseLine(benchmark::State& state) {
  for (auto _ : state)
    for (const char* line : kLines) recognise(line);
  // One iteration handles all five lines, so the reported rate is lines per second, not passes
  // over the table.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kLines)));
}
BENCHMARK(BM_RecogniseLine);

}  // namespace

BENCHMARK_MAIN();
