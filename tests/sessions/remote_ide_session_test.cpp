// Jobs started for the remote IDE (-D) on a pty, with the IDE peer typing
// its commands and answering the link's acknowledgements and events.
#include "support/ide_peer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qrt_test::IdeMessage;
using qrt_test::IdePeer;
using qrt_test::PtySession;
using qrt_test::SessionOptions;

namespace {

using Fields = std::vector<std::string>;

SessionOptions ide_options() {
  SessionOptions o;
  o.args = {"-D"};
  return o;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The acknowledgements among the fresh messages, each as its fields.
std::vector<Fields> acks(const IdePeer& ide) {
  std::vector<Fields> out;
  for (const IdeMessage& m : ide.fresh())
    if (m.number == 150) out.push_back(m.fields);
  return out;
}

TEST(RemoteIdeSession, StartNeedsAClientOf313AndAStartStatusOf0) {
  const struct {
    int version;
    int status;
    bool fatal;
  } cases[] = {{312, 0, true}, {313, 0, false}, {323, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version * 100 + c.status);
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s, c.version);
    ide.start_status = c.status;
    if (c.fatal) {
      EXPECT_EQ(ide.finish(), 1);
      const std::string report = read_file(s.dir() / ("ABORT." + std::to_string(s.pid())));
      EXPECT_NE(report.find("9875"), std::string::npos) << report;
      continue;
    }
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    const auto& cs = ide.client.commands();
    size_t k149 = 0;
    while (k149 < cs.size() && cs[k149].number != 149) ++k149;
    ASSERT_LT(k149, cs.size());
    // The interrupt key is told after the start, and the prompt's line read
    // reports run state 0.
    ASSERT_EQ(ide.events(10).size(), 1u);
    EXPECT_EQ(ide.events(3).back(), (Fields{"0", "-1", "-1"}));
    EXPECT_EQ(ide.end_with(SIGTERM), 0);
  }
}

// H: the acknowledgement, then the variables as blocks of a three-digit
// length (each under 512 characters in all), ended by "000".
TEST(RemoteIdeSession, VariablesComeInBlocksAfterTheAcknowledgement) {
  PtySession s(ide_options());
  ASSERT_TRUE(s.start()) << s.error();
  IdePeer ide(s);
  ASSERT_TRUE(ide.serve_prompt()) << s.folded();
  ide.mark();
  ide.command('H');
  ASSERT_TRUE(ide.serve_for("000")) << ide.client.screen_text();
  ASSERT_EQ(acks(ide), std::vector<Fields>{Fields{}});
  EXPECT_EQ(ide.client.text_after(ide.fresh()[0].index), "000");

  // Enough variables for more than one block: eight strings of 70
  // characters show 64 each.
  for (int i = 1; i <= 8; ++i) {
    s.type_line("DIM S" + std::to_string(i) + "$(80)");
    ASSERT_TRUE(ide.serve_prompt());
    s.type_line("S" + std::to_string(i) + "$=\"" + std::string(70, static_cast<char>('a' + i)) + "\"");
    ASSERT_TRUE(ide.serve_prompt());
  }
  s.type_line("VAR3=33");
  ASSERT_TRUE(ide.serve_prompt());
  ide.mark();
  ide.command('H');
  ASSERT_TRUE(ide.serve([&] {
    const auto f = ide.fresh();
    if (f.empty()) return false;
    const std::string t = ide.client.text_after(f[0].index);
    return t.size() >= 3 && t.compare(t.size() - 3, 3, "000") == 0 && t.size() > 3;
  })) << ide.client.screen_text();
  std::string blocks = ide.client.text_after(ide.fresh()[0].index);
  std::vector<std::string> texts;
  size_t at = 0;
  for (;;) {
    ASSERT_LE(at + 3, blocks.size()) << blocks;
    const int n = std::stoi(blocks.substr(at, 3));
    if (n == 0) break;
    EXPECT_LT(3 + n, 512);
    texts.push_back(blocks.substr(at + 3, static_cast<size_t>(n)));
    at += 3 + static_cast<size_t>(n);
  }
  EXPECT_EQ(at + 3, blocks.size());
  EXPECT_GE(texts.size(), 2u) << blocks;
  std::string all;
  for (const auto& t : texts) all += t;
  EXPECT_NE(all.find("4;VAR30;0;0;2;33"), std::string::npos) << all;
  EXPECT_NE(all.find("3;S1$80;70;0;64;" + std::string(64, 'b')), std::string::npos) << all;
  EXPECT_EQ(ide.end_with(SIGTERM), 0);
}

// B: the command line runs at the prompt; with digit 1 its acknowledgement
// comes after the line has run, with 0 at once.
TEST(RemoteIdeSession, ExecuteAcknowledgesAtOnceOrAfterTheCommand) {
  for (const char* digit : {"0", "1"}) {
    SCOPED_TRACE(digit);
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s);
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    ide.mark();
    const size_t shown = ide.client.screen_text().size();
    ide.command('B', std::string(digit) + IdePeer::text("PRINT \"RAN\";\"IT\""));
    ASSERT_TRUE(ide.serve([&] {
      return ide.client.screen_text().find("RANIT", shown) != std::string::npos && !acks(ide).empty();
    })) << ide.client.screen_text();
    ASSERT_EQ(acks(ide), std::vector<Fields>{Fields{}});
    size_t ack_at = 0;
    for (const IdeMessage& m : ide.fresh())
      if (m.number == 150) ack_at = m.index;
    std::string after_ack;
    for (size_t k = ack_at; k < ide.client.commands().size(); ++k) after_ack += ide.client.text_after(k);
    const bool ran_before = after_ack.find("RANIT") == std::string::npos;
    EXPECT_EQ(ran_before, std::string(digit) == "1");
    EXPECT_EQ(ide.end_with(SIGTERM), 0);
  }
}

// I: an empty acknowledgement and the end with 0; another end of the job
// reports event 11.
TEST(RemoteIdeSession, CloseDownByTheIdeOrByTheJob) {
  {
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s);
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    ide.mark();
    ide.command('I');
    ASSERT_TRUE(ide.serve_messages(1)) << ide.client.screen_text();
    EXPECT_EQ(acks(ide), std::vector<Fields>{Fields{}});
    EXPECT_TRUE(ide.events(11).empty());
    EXPECT_EQ(ide.finish(), 0);
  }
  {
    PtySession s(ide_options());
    ASSERT_TRUE(s.start()) << s.error();
    IdePeer ide(s);
    ASSERT_TRUE(ide.serve_prompt()) << s.folded();
    ide.mark();
    s.type_line("BYE");
    EXPECT_EQ(ide.finish(), 0);
    EXPECT_EQ(ide.events(11).size(), 1u);
    EXPECT_TRUE(acks(ide).empty());
  }
}

}  // namespace
