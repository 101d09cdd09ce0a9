// The settings table over "Server Settings": defaults, validation, unknown
// keys, re-reading; and its hash table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/framework_scratch.h"
#include "support/hvhash.h"
#include "support/server_settings.h"

using qrt_test::FrameworkScratch;

namespace {

// The table ends at a row with a null key, so code can walk it without knowing its size. A new
// setting changes the count here and may move the last index, 47.
TEST(SettingsTable, FortyEightRowsEndingEmpty) {
  const ServerSetting* t = server_settings_table();
  int n = 0;
  while (t[n].key) ++n;
  EXPECT_EQ(n, 48);
  EXPECT_STREQ(t[0].key, "AsyncIdleTimeout");
  EXPECT_STREQ(t[47].key, "WORKDIR");
  EXPECT_TRUE(t[47].reread);
}

// Names are matched without regard to case, both in the settings file and in the look-up: PORT in
// the file answers to Port. Settings that the file leaves out come back with their defaults.
TEST(LoadServerSettings, DefaultsAndValues) {
  FrameworkScratch s("PORT=7777\nMaxLogBackups=2\n");
  hvhash* t = LoadServerSettings();
  EXPECT_STREQ(GetServerSetting(t, "Port"), "7777");
  EXPECT_STREQ(GetServerSetting(t, "maxlogbackups"), "2");
  EXPECT_STREQ(GetServerSetting(t, "AsyncIdleTimeout"), "10");
  EXPECT_STREQ(GetServerSetting(t, "InternalSvcIP"), "127.0.0.1");
  EXPECT_STREQ(GetServerSetting(t, "UpdateActiveSvc"), "Fail");
  EXPECT_STREQ(GetServerSetting(t, "BIN"), "");
  EXPECT_STREQ(GetServerSetting(t, "NoSuchSetting"), "");
  EXPECT_EQ(s.log(), "") << "a clean section logs nothing";
}

// A value that fails its check is reported but still used, so code that reads a setting cannot
// count on digits or on Y or N.
TEST(LoadServerSettings, FailedValidationIsLoggedAndKept) {
  FrameworkScratch s("LogLevel=1\nPort=12a\nTrapCore=x\nCompCleanup=yes\n");
  hvhash* t = LoadServerSettings();
  // The level has to be in force before the other settings are checked, because the lines about
  // failed checks are only written with bit 1 set.
  EXPECT_EQ(GetLogDebugFlag(), 1) << "LOGLEVEL is taken first";
  EXPECT_STREQ(GetServerSetting(t, "Port"), "12a");
  EXPECT_STREQ(GetServerSetting(t, "TrapCore"), "x");
  const std::string log = s.log();
  EXPECT_NE(log.find("Parameter Port (12a) failed validation : not all digits"), std::string::npos) << log;
  EXPECT_NE(log.find("Parameter TrapCore (x) failed validation : should be Y or N"), std::string::npos) << log;
  EXPECT_EQ(log.find("CompCleanup"), std::string::npos) << "a first letter of Y passes";
}

TEST(LoadServerSettings, ValidationLinesNeedLevelBitOne) {
  FrameworkScratch s("Port=12a\n");
  LoadServerSettings();
  EXPECT_EQ(s.log().find("failed validation"), std::string::npos);
}

// The key reaches up to the equals sign, so the blank in "LogLevel = 3" makes it an unknown key
// although the name itself is known.
TEST(SettingsValid, UnknownKeysAreLoggedWithTheirLine) {
  FrameworkScratch s("Foo=1\nLogLevel = 3\n# comment\n\n   \n");
  hvhash* t = LoadServerSettings();
  const std::string log = s.log();
  EXPECT_NE(log.find("Invalid server setting: Foo=1 (pid"), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid server setting: LogLevel = 3 (pid"), std::string::npos) << log;
  EXPECT_EQ(SettingsValid(t), 0);
  EXPECT_EQ(SettingValid(t, "tmpdir=/x"), 1);
  // The whole key has to match; a known name as its beginning is not enough.
  EXPECT_EQ(SettingValid(t, "tmpdirx=/x"), 0);
}

// The result is 0 when nothing changed and something else after a change. Port differs in the
// second file too, but keeps its first value.
TEST(UpdateServerSettings, PicksUpOnlyReReadableChanges) {
  FrameworkScratch s("LogLevel=1\nPort=7000\n");
  hvhash* t = LoadServerSettings();
  EXPECT_EQ(UpdateServerSettings(t), 0);
  s.write_settings("LogLevel=3\nPort=8000\n");
  EXPECT_NE(UpdateServerSettings(t), 0);
  EXPECT_STREQ(GetServerSetting(t, "LogLevel"), "3");
  EXPECT_STREQ(GetServerSetting(t, "Port"), "7000") << "Port is read once";
  EXPECT_NE(s.log().find("Updating setting LogLevel from [1] to [3]"), std::string::npos) << s.log();
  // Port is missing altogether this time, and LogLevel goes back down, so a change is noticed in
  // both directions.
  s.write_settings("LogLevel=1\n");
  EXPECT_NE(UpdateServerSettings(t), 0);
  EXPECT_STREQ(GetServerSetting(t, "LogLevel"), "1");
}

// Each step multiplies the code by 31 and adds the next byte as a signed number, modulo 2 to the
// 32nd: "ab" gives 97 * 31 + 98 = 3105.
TEST(HashTable, BucketCodeOfSignedBytes) {
  EXPECT_EQ(hvhash_code(""), 0u);
  EXPECT_EQ(hvhash_code("a"), 97u);
  EXPECT_EQ(hvhash_code("ab"), 97u * 31u + 98u);
  EXPECT_EQ(hvhash_code("\xff"), 0xFFFFFFFFu) << "the byte counts as -1";
  // The literal is split because "a" is a hexadecimal digit and would otherwise be read as part of
  // the escape. The sum is -3968 + 97 = -3871, which wraps to 4294963425.
  EXPECT_EQ(hvhash_code("\x80" "a"), static_cast<uint32_t>(-128) * 31u + 97u);
}

// Puts four keys in a table made with size 3. The table hands back the pointer that an insert
// replaces or a delete removes, so the caller can release what it pointed to.
TEST(HashTable, InsertReplaceDeleteAndWalk) {
  hvhash* t = hvhash_NewSize(3);
  int v[5] = {};
  EXPECT_EQ(hvhash_Insert(t, "one", &v[0]), nullptr);
  EXPECT_EQ(hvhash_Insert(t, "two", &v[1]), nullptr);
  EXPECT_EQ(hvhash_Insert(t, "three", &v[2]), nullptr);
  EXPECT_EQ(hvhash_Insert(t, "four", &v[3]), nullptr);
  EXPECT_EQ(hvhash_Insert(t, "two", &v[4]), &v[1]);
  EXPECT_EQ(hvhash_Get(t, "two"), &v[4]);
  EXPECT_EQ(hvhash_Get(t, "TWO"), nullptr) << "keys compare exactly";
  std::set<std::string> walked;
  // The walk goes on from the key it gave last. The insert into the set fails for a key seen
  // before, which catches a walk that visits one twice.
  for (const char* k = hvhash_First(t); k; k = hvhash_Next(t, k)) EXPECT_TRUE(walked.insert(k).second) << k;
  EXPECT_EQ(walked, (std::set<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(hvhash_Delete(t, "one"), &v[0]);
  EXPECT_EQ(hvhash_Get(t, "one"), nullptr);
  EXPECT_EQ(hvhash_Delete(t, "one"), nullptr);
  walked.clear();
  for (const char* k = hvhash_First(t); k; k = hvhash_Next(t, k)) walked.insert(k);
  EXPECT_EQ(walked.size(), 3u);
  EXPECT_EQ(hvhash_First(hvhash_New()), nullptr);
}

}  // namespace
