// The layer checks: the include check over the source tree and the link
// check over the layers' libraries, each on the real tree and on small
// trees of its own with a deliberate upward or sideways use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace fs = std::filesystem;
using qrt_test::TempDir;

namespace {

// Runs the two layer scripts as shell commands and judges them by exit status and printed text.
// Include cases write a small source tree into a scratch directory, link cases compile tiny C
// sources into archives there, and the script is then pointed at that directory, so all files must
// be in place before run() is called. The remaining tests point the same scripts at the real
// source tree and the built libraries.
struct Outcome {
  int status;
  std::string output;
};

// The status is the command's exit code, or -1 when popen fails or a signal ends the command, so a
// test that expects 0 or 1 fails in both cases.
Outcome run(const std::string& command) {
  Outcome r{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.output += buf;
  // pclose waits for the command and gives a wait status, not an exit code; WEXITSTATUS takes the
  // code out of it. All output is read first, so the command is not cut off while writing.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Callers add a blank before the argument. The paths reach the shell unquoted, so they must hold
// no blanks.
std::string script(const char* name) { return std::string("sh ") + QRT_SOURCE_DIR + "/cmake/" + name; }

// An existing file is replaced. The unnamed stream is flushed and closed at the end of its
// statement, so a script started next reads the full text.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A tree with one module a layer that includes only what it may.
void clean_tree(const fs::path& root) {
  write(root / "include/qrt/shared.h", "#pragma once\n");
  write(root / "runtime/base/errors.h", "#pragma once\n#include \"qrt/shared.h\"\n");
  // Headers such as store/workspace.h are named but not created in this tree, so it can pass only
  // while the check judges an include by its quoted path and does not need the file to exist.
  write(root / "runtime/store/workspace.cpp", "#include \"store/workspace.h\"\n#include \"base/errors.h\"\n");
  write(root / "runtime/files/channels.cpp", "#include \"store/workspace.h\"\n");
  write(root / "runtime/screen/screen.cpp", "#include \"base/errors.h\"\n");
  write(root / "runtime/shell/main.cpp", "#include \"files/channels.h\"\n#include \"screen/screen.h\"\n");
  write(root / "framework/cf.cpp", "#include \"qrt/shared.h\"\n");
  write(root / "framework/support/log.cpp", "#include \"qrt/shared.h\"\n#include \"support/log.h\"\n");
  write(root / "framework/net/socket.cpp", "#include \"support/log.h\"\n#include \"net/socket.h\"\n");
  write(root / "framework/client/cf.cpp", "#include \"registry/services.h\"\n#include \"net/pipe.h\"\n");
  // A program may use the run-time, the shared tool folders and its own headers, with or without
  // its folder in front. Using another program's folder is the one use among the tools that the
  // bad cases forbid.
  write(root / "tools/qrtmon500/main.cpp",
        "#include \"shell/startup.h\"\n#include \"common/install.h\"\n#include \"own.h\"\n"
        "#include \"qrtmon500/reports.h\"\n#include \"termdef/termcap_entry.h\"\n");
  write(root / "tools/qrttdf500/main.cpp", "#include \"qrttdf500/tdf_writer.h\"\n#include \"termdef/termcap_entry.h\"\n");
}

TEST(IncludeCheck, TheSourceTreeKeepsItsLayers) {
  Outcome r = run(script("check_layers.sh") + " " + QRT_SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

TEST(IncludeCheck, ACleanTreePasses) {
  TempDir dir;
  clean_tree(dir.path);
  Outcome r = run(script("check_layers.sh") + " " + dir.path.string());
  EXPECT_EQ(r.status, 0) << r.output;
}

// One wrong include and its report. file is relative to the tree's root and text is its whole
// content. name ends the test's name, so it must be unique in the list and made of letters, digits
// or underscores.
struct BadInclude {
  const char* name;
  const char* file;
  const char* text;
  const char* expected;  // what the report line must contain
};

class IncludeCheckFails : public ::testing::TestWithParam<BadInclude> {};

// The bad file joins a tree that passes by itself, and no case reuses a path clean_tree wrote, so
// the single report line can come only from c.text. Status must be exactly 1, which tells a
// finding from a command that could not run, such as the shell's 127.
TEST_P(IncludeCheckFails, NamingTheFileAndLine) {
  const BadInclude& c = GetParam();
  TempDir dir;
  clean_tree(dir.path);
  write(dir.path / c.file, c.text);
  Outcome r = run(script("check_layers.sh") + " " + dir.path.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
  // Only the deliberate include is reported.
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IncludeCheckFails,
    ::testing::Values(
        BadInclude{"BaseIncludesStore", "runtime/base/messages.cpp",
                   "#include \"base/errors.h\"\n\n#include \"store/workspace.h\"\n",
                   "runtime/base/messages.cpp:3: runtime/base includes \"store/workspace.h\" of the higher layer store"},
        BadInclude{"InterpIncludesShell", "runtime/interp/engine.cpp", "#include \"shell/command_loop.h\"\n",
                   "runtime/interp/engine.cpp:1: runtime/interp includes \"shell/command_loop.h\" of the higher layer shell"},
        BadInclude{"FilesIncludesItsSibling", "runtime/files/print.cpp", "#include \"screen/screen.h\"\n",
                   "runtime/files/print.cpp:1: runtime/files includes \"screen/screen.h\" of its sibling layer screen"},
        BadInclude{"SharedTypesIncludeTheRuntime", "include/qrt/var.h", "#pragma once\n#include \"base/errors.h\"\n",
                   "include/qrt/var.h:2: include/ includes \"base/errors.h\""},
        BadInclude{"FrameworkIncludesTheRuntime", "framework/frame.cpp", "#include \"interp/engine.h\"\n",
                   "framework/frame.cpp:1: framework/ includes \"interp/engine.h\""},
        BadInclude{"FrameworkLayerIncludesAHigherOne", "framework/support/log_files.cpp",
                   "#include \"support/log.h\"\n#include \"net/socket.h\"\n",
                   "framework/support/log_files.cpp:2: framework/support includes \"net/socket.h\" of the higher layer net"},
        BadInclude{"RegistryIncludesTheClient", "framework/registry/services.cpp", "#include \"client/cf_package.h\"\n",
                   "framework/registry/services.cpp:1: framework/registry includes \"client/cf_package.h\" of the higher layer client"},
        BadInclude{"FrameworkLayerIncludesTheRuntime", "framework/net/pipe.cpp", "#include \"files/shared_area.h\"\n",
                   "framework/net/pipe.cpp:1: framework/ includes \"files/shared_area.h\" (only include/ is allowed)"},
        BadInclude{"RuntimeIncludesTheFramework", "runtime/packages/cf.cpp", "#include \"support/log_writer.h\"\n",
                   "runtime/packages/cf.cpp:1: runtime/packages includes \"support/log_writer.h\" of framework/"},
        BadInclude{"RuntimeIncludesTools", "runtime/shell/monitor.cpp", "#include \"common/install.h\"\n",
                   "runtime/shell/monitor.cpp:1: runtime/shell includes \"common/install.h\" of tools/"},
        BadInclude{"RuntimeIncludesTheToolLayers", "runtime/screen/tdf.cpp", "#include \"termdef/termcap_entry.h\"\n",
                   "runtime/screen/tdf.cpp:1: runtime/screen includes \"termdef/termcap_entry.h\" of tools/"},
        BadInclude{"ProgramIncludesAnotherProgram", "tools/qrtmon500/reports.cpp", "#include \"qrttdf500/tdf_writer.h\"\n",
                   "tools/qrtmon500/reports.cpp:1: tools/qrtmon500 includes \"qrttdf500/tdf_writer.h\" of another program"},
        BadInclude{"UnknownFolder", "runtime/store/table.cpp", "#include \"foundation/workspace.h\"\n",
                   "runtime/store/table.cpp:1: includes \"foundation/workspace.h\", which is in no layer"}),
    [](const ::testing::TestParamInfo<BadInclude>& info) { return std::string(info.param.name); });

// ---- the link check ----

const char* const kLayers[] = {"base", "store", "files", "screen", "compiler", "interp", "query", "packages", "shell"};

// One archive a layer in dir, lib<prefix>_<layer>.a, each from one C source
// that defines in_<layer>; extra[layer] is added to that layer's source.
void make_archives(const fs::path& dir, const std::string& prefix, const std::vector<std::string>& layers,
                   const std::map<std::string, std::string>& extra) {
  for (const std::string& layer : layers) {
    std::string src = "int in_" + layer + "(void) { return 1; }\n";
    // A layer without an entry gets just its in_ function; an entry for a name not in layers has
    // no effect.
    if (auto it = extra.find(layer); it != extra.end()) src += it->second;
    const fs::path c = dir / (layer + ".c");
    write(c, src);
    const std::string o = (dir / (layer + ".o")).string();
    const std::string a = (dir / ("lib" + prefix + "_" + layer + ".a")).string();
    // ar runs only if cc succeeded. ASSERT_EQ leaves just this helper, which must return void for
    // it; the calling test carries on, already marked as failed.
    ASSERT_EQ(run("cc -c -o " + o + " " + c.string() + " && ar rcs " + a + " " + o).status, 0);
  }
}

// The run-time's layers; the shell uses base.
void make_libraries(const fs::path& dir, const std::string& base_extra, const std::string& files_extra) {
  // The shell's source declares in_base without defining it, so shell.o has an undefined symbol
  // that base's archive supplies. This gives each tree one allowed, downward reference for the
  // check to accept.
  make_archives(dir, "qrt", {std::begin(kLayers), std::end(kLayers)},
                {{"base", base_extra},
                 {"files", files_extra},
                 {"shell", "int in_base(void);\nint use_base(void) { return in_base(); }\n"}});
}

const char* const kFrameworkLayers[] = {"support", "net", "registry", "component", "client"};

// The framework's layers; the client uses support.
void make_framework_libraries(const fs::path& dir, const std::string& support_extra) {
  make_archives(dir, "cf", {std::begin(kFrameworkLayers), std::end(kFrameworkLayers)},
                {{"support", support_extra},
                 {"client", "int in_support(void);\nint use_support(void) { return in_support(); }\n"}});
}

// The libraries are found relative to QRT_TEST_BINDIR, so they must be built first and keep that
// place in the build tree.
TEST(LinkCheck, TheBuiltFrameworkLayersKeepTheirOrder) {
  Outcome r = run(script("check_layer_links.sh") + " " + QRT_TEST_BINDIR + "/../framework");
  EXPECT_EQ(r.status, 0) << r.output;
}

// Both trees hold the client's use of support; only the second makes support call in_registry.
// Pass and failure differ by that one reference, which the report names as user, owner and symbol.
TEST(LinkCheck, FrameworkDownwardUsePassesAndUpwardUseFails) {
  TempDir clean, bad;
  make_framework_libraries(clean.path, "");
  Outcome r = run(script("check_layer_links.sh") + " " + clean.path.string());
  EXPECT_EQ(r.status, 0) << r.output;
  make_framework_libraries(bad.path, "int in_registry(void);\nint up(void) { return in_registry(); }\n");
  r = run(script("check_layer_links.sh") + " " + bad.path.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("support -> registry: in_registry"), std::string::npos) << r.output;
}

TEST(LinkCheck, TheBuiltLayersKeepTheirOrder) {
  Outcome r = run(script("check_layer_links.sh") + " " + QRT_TEST_BINDIR + "/../runtime");
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LinkCheck, DownwardUsePasses) {
  TempDir dir;
  make_libraries(dir.path, "", "");
  Outcome r = run(script("check_layer_links.sh") + " " + dir.path.string());
  EXPECT_EQ(r.status, 0) << r.output;
}

// Two breaches sit in one tree: base calls up into interp, and files calls across into screen.
// Both lines must appear, so a check that stopped at its first finding would fail here.
TEST(LinkCheck, UpwardAndSidewaysUseFails) {
  TempDir dir;
  make_libraries(dir.path, "int in_interp(void);\nint up(void) { return in_interp(); }\n",
                 "int in_screen(void);\nint across(void) { return in_screen(); }\n");
  Outcome r = run(script("check_layer_links.sh") + " " + dir.path.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("base -> interp: in_interp"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("files -> screen: in_screen"), std::string::npos) << r.output;
}

}  // namespace
