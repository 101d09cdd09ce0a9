// The names qrt500 and libcfqrt.so export: exactly the run-time's names the
// library binds to, and the library's own interface; apart from these only
// the toolchain's and the C++ library's.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The defined dynamic names of a file, demangled, without the toolchain's
// (a leading "_", the linker's edata, end and etext, the C run-time's
// data_start, the C library's data copied in: a versioned name) and the
// C++ library's.
std::set<std::string> exported(const std::string& file) {
  std::set<std::string> names;
  FILE* p = popen(("nm -DC --defined-only '" + file + "'").c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    const std::size_t sp = l.find(' ', l.find(' ') + 1);
    if (sp == std::string::npos) continue;
    const std::string name = l.substr(sp + 1);
    const std::set<std::string> toolchain{"data_start", "edata", "end", "etext"};
    if (name.empty() || name[0] == '_' || toolchain.count(name) || name.find('@') != std::string::npos ||
        name.find("std::") != std::string::npos ||
        name.find("__gnu_cxx") != std::string::npos)
      continue;
    names.insert(name);
  }
  pclose(p);
  return names;
}

TEST(Exports, TheRunTimeExportsOnlyWhatTheLibraryImports) {
  const std::set<std::string> want{"USRinit",  "USRnarg",   "USRnget",     "USRnput",       "USRsout",
                                   "USRsfix",  "USRaddr",   "USRalen",     "USRstr",        "USRatype",
                                   "USRsno",   "uUSRachk",  "uUSRerror",   "uUSRrtn",       "uUSRnget",
                                   "uGETS",    "uCONstr",   "uCONflush",   "uGETenv",       "uCFDBGcalled",
                                   "uCFNEXTcalled", "usr_string_var", "usr_string_var_fix"};
  EXPECT_EQ(exported(QRT500_PATH), want);
}

TEST(Exports, TheRunTimeCarriesNoFrameworkCodeOfItsOwn) {
  FILE* p = popen((std::string("nm --defined-only '") + QRT500_PATH + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[4096];
  int framework = 0;
  while (std::fgets(line, sizeof line, p)) {
    const std::string l(line);
    const std::size_t sp = l.rfind(' ');
    const std::string name = sp == std::string::npos ? "" : l.substr(sp + 1);
    for (const char* prefix : {"PIPE_", "CFG_", "SVCNEXT", "SVCEXEC", "HVNet", "REM_", "DBG_", "LogInfo"})
      if (name.rfind(prefix, 0) == 0) {
        ++framework;
        ADD_FAILURE() << name;
      }
  }
  pclose(p);
  EXPECT_EQ(framework, 0) << "the framework is reached through libcfqrt.so only";
}

TEST(Exports, TheLibraryExportsItsInterface) {
  const std::set<std::string> got = exported(CF_LIBRARY_PATH);
  const std::set<std::string> seven{"uCFinit", "CFEXIT", "InputString", "OutputString", "DummySVCEXIT",
                                    "DummySVCDISCONNECT", "DummyFunction"};
  for (const std::string& n : seven) EXPECT_TRUE(got.count(n)) << n;
  for (const char* n : {"SVCCONNECT", "SVCEXEC", "SVCFETCH", "SVCEXIT", "SVCHTTPGET", "SVCHTTPPOST",
                        "ConvertUTF8toUTF16", "ConvertUTF8toLatin1", "SVCNEXT", "SVCRTN", "SVCEND", "BinToStr",
                        "LogInfo", "LogDebugInfo", "HCAgetenv"})
    EXPECT_TRUE(got.count(n)) << n;
  // Nothing of the layers below the interface.
  for (const std::string& n : got) {
    EXPECT_NE(n.rfind("PIPE_", 0), 0u) << n;
    EXPECT_NE(n.rfind("CFG_", 0), 0u) << n;
    EXPECT_NE(n.rfind("SVC_", 0), 0u) << n;
    EXPECT_NE(n.rfind("HVNet", 0), 0u) << n;
    EXPECT_EQ(n.find("::"), std::string::npos) << n;
  }
}

}  // namespace
