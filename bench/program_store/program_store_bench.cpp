// Entering lines into the line table and code store, and replacing one line
// until the store compacts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

namespace {

std::vector<unsigned char> line_code(int length) {
  std::vector<unsigned char> b(static_cast<size_t>(length), op::ADD);
  b.front() = op::LBEG;
  b.back() = op::LEND;
  return b;
}

void fresh_program() {
  uQRBSetTotMem(8ul << 20);
  uTabSetEmpty();
  uLTinit();
  uCinit();
}

// Lines entered in number order, as ENTER of a source file does.
void BM_EnterLinesInOrder(benchmark::State& state) {
  const auto code = line_code(40);
  for (auto _ : state) {
    fresh_program();
    for (int n = 1; n <= state.range(0); ++n) uLTaddCode(n * 10, uCadd(code.data(), 40));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnterLinesInOrder)->Arg(1000)->Arg(4000);

// One line replaced over and over in a store of fixed size: every few
// replacements the store compacts through the work file.
void BM_ReplaceUntilCompaction(benchmark::State& state) {
  setenv("BBTMP", "/tmp", 1);
  fresh_program();
  uint8_t* rest = nullptr;
  uWkSpcGetMem(uWkSpcFree(), &rest);  // the store cannot grow: it compacts
  const auto code = line_code(100);
  for (int n = 1; n <= 200; ++n) uLTaddCode(n * 10, uCadd(code.data(), 100));
  for (auto _ : state) uLTaddCode(1000, uCadd(code.data(), 100));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplaceUntilCompaction);

}  // namespace

BENCHMARK_MAIN();
