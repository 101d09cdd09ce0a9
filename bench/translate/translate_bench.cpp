// Compiles generated programs through the line translator and reports lines
// per second: 10,000 lines handed over one by one as typed lines are, and
// 100,000 lines entered with ENTER (also with every fourth line a jump),
// beside the reading of those lines alone,
// their tokenising alone and Lua 5.4's loadfile of a 100,000-line program of
// similar statements.
// A program holds at most 65,535 line nodes, so the 100,000 lines are two
// files of 50,000, each entered into an empty program. The layers' hooks are
// filled and the call packages registered as a job's start-up does, so that
// every word is looked up among the routine names as it is in a job.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/run_mode.h"
#include "compiler/line_translator.h"
#include "compiler/reserved_words.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"
#include "interp/package_table.h"
#include "shell/command_loop.h"
#include "shell/enter_input.h"
#include "shell/job_reset.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
#include "store/numeric_store.h"
#include "store/string_store.h"
#include "store/workspace.h"

namespace {

constexpr int kTypedLines = 10000;
constexpr int kEnteredLines = 100000;
constexpr int kFileLines = 50000;

// The statement mix of business programs, eight forms in turn; each FOR
// has its NEXT five lines on.
std::vector<std::string> program(int count) {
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
  for (int i = 0; i < count; ++i) {
    const char* form = forms[i % 8];
    char body[200];
    std::snprintf(body, sizeof body, form, i % 300, i % 7);
    std::snprintf(text, sizeof text, "%d %s", 1 + i, body);
    lines.emplace_back(text);
  }
  return lines;
}

// The same eight forms in Lua, with global variables as BASIC has them; the
// loop is a while loop (a numeric for declares locals, and one function
// holds at most 32,767 of them).
std::string lua_program(int count) {
  const char* const forms[] = {
      "io.write(\"TOTAL: \", a[i][j] * 15 + b)",
      "if s == \"Y\" and x >= 10 then sub500() else sub600() end",
      "i = 1 while i <= math.max(n, m, 10) do",
      "name, age = io.read(), io.read()",
      "a = string.char(65) .. b .. \"END\" .. string.sub(a, 6)",
      "x%d = (p - q * r) * (s - t * u) + x%d",
      "data = {1, -2, \"THREE\"}",
      "i = i + 2 end",
  };
  std::string text;
  char line[200];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, forms[i % 8], i % 300, i % 7);
    text += line;
    text += '\n';
  }
  return text;
}

// Every scratch file made, removed at the end.
std::vector<std::string> made_files;

std::string scratch_file(const char* suffix, const std::string& text) {
  char path[] = "/tmp/qrt_translate_bench.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  const std::string name = std::string(path) + suffix;
  std::rename(path, name.c_str());
  std::ofstream(name) << text;
  made_files.push_back(name);
  return name;
}

// An empty program store of a fresh level.
void empty_level() {
  if (WkSpc.base) uWkSpcDestroy();
  uQRBSetTotMem(64UL << 20);
  uTabSetEmpty();
  uLTinit();
  uCinit();
  uNSTinit();
  uSSTinit();
  uSinit();
  uVinit();
  uni_mode = 0;
}

void BM_TranslateTypedLines(benchmark::State& state) {
  setenv("BBDEBUG", "Y", 1);
  const std::vector<std::string> lines = program(kTypedLines);
  for (auto _ : state) {
    state.PauseTiming();
    empty_level();
    state.ResumeTiming();
    for (const std::string& line : lines) {
      std::snprintf(input_line, sizeof input_line, "%s", line.c_str());
      uTokenizeInputLine(0);
    }
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kTypedLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslateTypedLines)->Unit(benchmark::kMillisecond);

// Two files of lines: 1 to 50,000 and 50,001 to 100,000.
std::vector<std::string> files_of(const std::vector<std::string>& lines) {
  std::vector<std::string> files;
  for (int first = 0; first < kEnteredLines; first += kFileLines) {
    std::string text;
    for (int i = first; i < first + kFileLines; ++i) text += lines[static_cast<size_t>(i)] + "\n";
    files.push_back(scratch_file(".bas", text));
  }
  return files;
}

// The two files of the program.
const std::vector<std::string>& entered_files() {
  static const std::vector<std::string> paths = files_of(program(kEnteredLines));
  return paths;
}

// The program with every fourth line a jump, alternately to a line 100
// before and by GOSUB to one 50 ahead that is not entered yet: each such
// line looks up or adds the line it names.
const std::vector<std::string>& files_with_jumps() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> lines = program(kEnteredLines);
    for (int i = 3; i < kEnteredLines; i += 4) {
      const int n = 1 + i;
      lines[static_cast<size_t>(i)] = std::to_string(n) + (i % 8 == 3 ? " GOTO " + std::to_string(n > 100 ? n - 100 : 1)
                                                                       : " GOSUB " + std::to_string(n + 50));
    }
    return files_of(lines);
  }();
  return paths;
}

void enter_files(benchmark::State& state, const std::vector<std::string>& paths) {
  setenv("BBDEBUG", "Y", 1);
  for (auto _ : state) {
    for (const std::string& path : paths) {
      state.PauseTiming();
      empty_level();
      state.ResumeTiming();
      if (uEnterByName(("!" + path).c_str()) != 1) state.SkipWithError("ENTER failed");
    }
  }
  if (uLTfind(kEnteredLines) <= 0) state.SkipWithError("the last line was not stored");
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kEnteredLines, benchmark::Counter::kIsRate);
}

void BM_EnterFile(benchmark::State& state) { enter_files(state, entered_files()); }
BENCHMARK(BM_EnterFile)->Unit(benchmark::kMillisecond);

void BM_EnterFileWithJumps(benchmark::State& state) { enter_files(state, files_with_jumps()); }
BENCHMARK(BM_EnterFileWithJumps)->Unit(benchmark::kMillisecond);

// The reads of ENTER alone: what the compiler's rate is to be set against.
void BM_ReadEnteredFile(benchmark::State& state) {
  char buffer[300];
  for (auto _ : state) {
    for (const std::string& path : entered_files()) {
      FILE* f = std::fopen(path.c_str(), "re");
      while (uFgets(buffer, 256, f) != 1) benchmark::DoNotOptimize(buffer);
      std::fclose(f);
    }
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kEnteredLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEnteredFile)->Unit(benchmark::kMillisecond);

// The tokeniser's part of the work alone: the 100,000 lines cut into tokens,
// every word tested as a routine and a reserved word as in a job.
void BM_TokeniseLines(benchmark::State& state) {
  const std::vector<std::string> lines = program(kEnteredLines);
  read_translator_settings();
  uRSVsort();
  for (auto _ : state)
    for (const std::string& line : lines) benchmark::DoNotOptimize(uTOKENIZE(line.c_str()));
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kEnteredLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TokeniseLines)->Unit(benchmark::kMillisecond);

// Lua 5.4 compiling the Lua program with loadfile, timed inside Lua (its
// start-up left out), as the reference rate.
std::string lua_file() {
  static const std::string path = scratch_file(".lua", lua_program(kEnteredLines));
  return path;
}

void BM_LuaLoadfile(benchmark::State& state) {
  const std::string path = lua_file();
  const std::string script = scratch_file(".run.lua",
                                          "local t = os.clock()\n"
                                          "local n = 0\n"
                                          "repeat\n"
                                          "  assert(loadfile(arg[1]))\n"
                                          "  n = n + 1\n"
                                          "until os.clock() - t > 0.5\n"
                                          "print((os.clock() - t) / n)\n");
  double seconds = 0;
  for (auto _ : state) {
    const std::string command = "lua5.4 '" + script + "' '" + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p || std::fscanf(p, "%lf", &seconds) != 1 || seconds <= 0) {
      if (p) pclose(p);
      state.SkipWithError("lua5.4 did not run");
      break;
    }
    pclose(p);
    state.SetIterationTime(seconds);
  }
  if (seconds > 0) state.counters["lines_per_second"] = kEnteredLines / seconds;
}
BENCHMARK(BM_LuaLoadfile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void print_load(const char* when) {
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) std::printf("load average (1 minute) %s: %.2f\n", when, load[0]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  job_reset();
  uUSRstartup();
  print_load("before");
  benchmark::RunSpecifiedBenchmarks();
  print_load("after");
  benchmark::Shutdown();
  for (const std::string& path : made_files) std::remove(path.c_str());
  return 0;
}
