// Rows per second at the browser's side of a web job: a program printing
// 20,000 lines of 60 characters in web mode (qrt500 with "QRWLaunch" under
// the broker stand-in, a scratch copy of the demo installation), against
// the same number of 60-character rows returned by the C++ demo component
// through the stand-in in the same run. Each road is timed from the request
// to its last row; the ratio is the web job's time against the
// component's. Aim: within 1.5 times.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/broker_standin.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLines = 20000;
constexpr int kWidth = 60;
constexpr int kRounds = 3;

// The demo copy with the program PROG saved in it, and the launch script.
bool lay_out(const fs::path& dir, fs::path* script) {
  const fs::path demo = dir / "demo";
  std::error_code ec;
  fs::copy(QRT_DEMO_DIR, demo, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return false;
  const std::string env = "BBENV='" + (demo / "qrt.env").string() + "' BBWINDOWS=N HOME='" + demo.string() + "'";
  const fs::path make = dir / "make_prog";
  std::ofstream(make) << "10 DIM L$(" << kWidth << ")\n20 L$=FILL$(" << kWidth << ")\n30 FOR I=1 TO " << kWidth
                      << "\n40 L$(I,I)=\"w\"\n50 NEXT I\n60 FOR I=1 TO " << kLines
                      << "\n70 PRINT L$\n80 NEXT I\nSAVE \"PROG\"\nBYE\n";
  const std::string cmd = "cd '" + demo.string() + "' && " + env + " '" + QRT500_PATH + "' <'" + make.string() +
                          "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  *script = dir / "qrw.sh";
  std::ofstream(*script) << "#!/bin/sh\ncd '" << demo.string() << "' || exit 1\n" << env
                         << " TZ=UTC LC_ALL=C\nexport BBENV BBWINDOWS HOME TZ LC_ALL\nexec '" << QRT500_PATH
                         << "' QRWLaunch >/dev/null 2>&1 </dev/null\n";
  ::chmod(script->c_str(), 0700);
  return true;
}

// One request's rows, counted, and the seconds from the request to the last.
struct Timed {
  size_t rows = 0;
  double seconds = 0;
};

Timed timed(qrt_test::FrameClient& c, int id, const std::vector<std::string>& values) {
  const auto t0 = Clock::now();
  Timed t;
  if (c.execute(id, values).status != 0) return t;
  t.rows = c.rows(id).size();
  t.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return t;
}

}  // namespace

int main() {
  qrt_test::TempDir dir;
  fs::path script;
  if (!lay_out(dir.path, &script)) {
    std::fprintf(stderr, "bench_web: the demo copy or its program could not be made\n");
    return 1;
  }
  const std::string defs =
      "[server qrw]\nprogram=" + script.string() +
      "\nmax=4\n[service qrw.ProcessScreen]\nparam1=PROGID,1,80,0,1\nparam2=ACCEPT,1,80,0,1\nparam3=FLAGS,2,4,0,1\n"
      "column1=OP,2,4,0\ncolumn2=V1,2,4,0\ncolumn3=V2,2,4,0\ncolumn4=V3,2,4,0\ncolumn5=V4,2,4,0\n"
      "column6=TEXT1,1,132,0\ncolumn7=TEXT2,1,255,0\n[service qrw.Terminate]\nparam1=DONE,2,4,0,2\n" +
      qrt_test::demo_definitions("", qrt_test::demo_services({"FILL"}));
  qrt_test::BrokerStandin b(defs);
  if (!b.ready()) {
    std::fprintf(stderr, "bench_web: the stand-in did not start: %s\n", b.errors().c_str());
    return 1;
  }
  std::printf("%-34s %10s %12s %14s\n", "road", "rows", "seconds", "rows/second");
  double web_best = 0, component_best = 0;
  for (int round = 0; round < kRounds; ++round) {
    qrt_test::FrameClient web(b.port), component(b.port);
    if (web.connect().status != 0 || component.connect().status != 0) return 1;
    const Timed w = timed(web, web.service("qrw.ProcessScreen"), {"PROG", "127.0.0.1;bench", "0"});
    const Timed c = timed(component, component.service("demo.FILL"),
                          {std::to_string(kLines), std::to_string(kWidth + 1)});
    if (w.rows < static_cast<size_t>(kLines) || c.rows != static_cast<size_t>(kLines)) {
      std::fprintf(stderr, "bench_web: rows short: web %zu, component %zu\n", w.rows, c.rows);
      return 1;
    }
    std::printf("%-34s %10zu %12.3f %14.0f\n", "web job, PRINT in web mode", w.rows, w.seconds, w.rows / w.seconds);
    std::printf("%-34s %10zu %12.3f %14.0f\n", "C++ component, FILL", c.rows, c.seconds, c.rows / c.seconds);
    if (web_best == 0 || w.seconds < web_best) web_best = w.seconds;
    if (component_best == 0 || c.seconds < component_best) component_best = c.seconds;
  }
  std::printf("ratio (best web time / best component time): %.2f (aim: within 1.5)\n", web_best / component_best);
  return 0;
}
