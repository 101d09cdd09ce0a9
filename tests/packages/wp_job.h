// A job for the word processor's sessions: qrt500 on a pty with a terminal
// definition of 25 rows by 80 columns whose word-processor exit key is
// control-E, each edit a CALL of "$WPEDIT" with a text and a parameter
// block of its own, whose results (the status, the 14 words, the text
// area byte for byte) come back through files the job writes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_files.h"

namespace wp_test {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr char kExitKey = 5;
constexpr char kRs = 30;
constexpr char kHome = 8;
// What the terminal sends for the cursor keys.
inline const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
inline const std::string kSave = std::string(1, kRs) + "w";
inline const std::string kQuit = std::string(1, kRs) + "q";

enum Word { kMessage = 2, kLength = 3, kFirstColumn = 4, kLastColumn = 5, kFirstRow = 6, kLastRow = 7,
            kStart = 8, kFlags = 9, kSaved = 10, kTab = 11, kExit = 12 };
using Words = std::array<int32_t, 14>;

// The 56 bytes of the words, big-endian.
inline std::string block(const Words& w) {
  std::string b;
  for (int32_t v : w)
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((static_cast<uint32_t>(v) >> shift) & 0xFF);
  return b;
}

// The bytes as items of a BASIC string expression: printable runs in
// quotes (at most 40 characters each), runs of one byte as FILL$, the rest
// as CHR$.
inline std::vector<std::string> items(const std::string& bytes) {
  std::vector<std::string> out;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) out.push_back("\"" + run + "\"");
    run.clear();
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t same = i;
    while (same < bytes.size() && bytes[same] == bytes[i]) ++same;
    if (same - i > 4) {
      flush();
      out.push_back("FILL$(" + std::to_string(c) + "," + std::to_string(same - i) + ")");
      i = same;
      continue;
    }
    if (c >= 32 && c < 127 && c != '"') {
      run += static_cast<char>(c);
      if (run.size() == 40) flush();
    } else {
      flush();
      out.push_back("CHR$(" + std::to_string(c) + ")");
    }
    ++i;
  }
  flush();
  return out;
}

// The whole expression on one line.
inline std::string expression(const std::string& bytes) {
  std::string e;
  for (const std::string& item : items(bytes)) e += (e.empty() ? "" : ",") + item;
  return e.empty() ? "\"\"" : e;
}

struct Edit {
  int status = -1;
  Words words{};
  std::string area;  // the text area, its whole dimensioned size
  int length = -1;   // the text variable's length afterwards
  std::string output;  // what the job wrote from the CALL on
  std::size_t results_at = 0;  // where in the job's output the results begin
};

class WpJob {
 public:
  // With windows, the job draws through the window engine.
  explicit WpJob(std::vector<std::pair<std::string, std::string>> env = {}, bool windows = false) {
    std::ifstream in(std::string(QRT_DEMO_DIR) + "/ansi.tdf");
    std::string tdf, line;
    while (std::getline(in, line)) tdf += (line.rfind("nrow ", 0) == 0 ? "nrow 19" : line) + "\n";
    tdf += "wpexitkey 05\n";
    std::ofstream(scratch_.file("wp.tdf")) << tdf;
    qrt_test::SessionOptions o;
    o.env = {{"BBTERM", scratch_.file("wp.tdf")}};
    o.windows = windows;
    for (auto& e : env) o.env.push_back(std::move(e));
    session_ = std::make_unique<qrt_test::PtySession>(o);
    ok_ = session_->start() && session_->wait_prompt();
  }
  ~WpJob() {
    session_->signal(SIGTERM);
    session_->wait_exit();
  }
  bool ok() const { return ok_; }
  qrt_test::PtySession& session() { return *session_; }

  // Types a line and waits for the prompt after it.
  bool type(const std::string& line) {
    session_->type_line(line);
    return session_->wait_prompt();
  }

  // The variable T<n>$ of capacity holding text, in pieces that keep every
  // typed line short.
  std::string text_variable(const std::string& text, int capacity) {
    const std::string name = "T" + std::to_string(++edits_) + "$";
    EXPECT_TRUE(type("DIM " + name + "(" + std::to_string(capacity) + "),P" + std::to_string(edits_) + "$(56)"));
    // Assignments of at most about 150 characters each.
    std::string line = name + "=\"\"";
    for (const std::string& item : items(text)) {
      if (line.size() + item.size() > 150) {
        EXPECT_TRUE(type(line));
        line = name + "=" + name;
      }
      line += "," + item;
    }
    EXPECT_TRUE(type(line));
    return name;
  }

  // Starts the CALL on text with the words (param_bytes of them: 56
  // normally); finish() waits for its end and takes its results.
  void begin(const Words& w, const std::string& text, int capacity, int param_bytes = 56) {
    const std::string t = text_variable(text, capacity);
    const std::string n = std::to_string(edits_);
    const std::string p = "P" + n + "$";
    EXPECT_TRUE(type(p + "=" + expression(block(w).substr(0, static_cast<std::size_t>(param_bytes)))));
    from_ = session_->raw().size();
    session_->type_line("$WPEDIT ST," + p + "," + t + " \\ OPEN FILE(1,0),\"P" + n + "\" \\ WRITE FILE(1)," + p +
                        " \\ CLOSE FILE(1) \\ OPEN FILE(1,0),\"T" + n + "\" \\ WRITE FILE(1)," + t +
                        " \\ CLOSE FILE(1) \\ PRINT \"ST=\";ST;\"L=\";LEN(" + t + ");\"END\"");
  }
  Edit finish() {
    Edit e;
    const std::string n = std::to_string(edits_);
    EXPECT_TRUE(session_->wait_for("END")) << session_->raw().substr(from_);
    EXPECT_TRUE(session_->wait_prompt());
    e.output = session_->raw().substr(from_);
    // The results are printed where the edit left the cursor.
    const std::size_t results = e.output.rfind("ST=");
    e.results_at = from_ + (results == std::string::npos ? e.output.size() : results);
    const std::string shown = session_->folded();
    const std::size_t st = shown.rfind("ST=");
    if (st != std::string::npos) std::sscanf(shown.c_str() + st, "ST= %d L= %d", &e.status, &e.length);
    const std::string words = qrt_test::read_file(session_->dir() / ("P" + n));
    for (std::size_t i = 0; i < 14 && words.size() == 56; ++i) {
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v = v << 8 | static_cast<unsigned char>(words[4 * i + static_cast<std::size_t>(b)]);
      e.words[i] = static_cast<int32_t>(v);
    }
    e.area = qrt_test::read_file(session_->dir() / ("T" + n));
    return e;
  }
  // The whole edit: keys are typed once ready appears after the CALL (no
  // ready text: at once).
  Edit edit(const Words& w, const std::string& text, int capacity, const std::string& keys = "",
            const std::string& ready = "", int param_bytes = 56) {
    begin(w, text, capacity, param_bytes);
    if (!ready.empty()) {
      EXPECT_TRUE(session_->wait_for(ready)) << session_->raw().substr(from_);
    }
    if (!keys.empty()) session_->type(keys);
    return finish();
  }

  // The 25 x 80 screen as the edit left it.
  qrt_test::ScreenModel screen(const Edit& e) const {
    qrt_test::ScreenModel m(kRows, kColumns);
    m.feed(std::string_view(session_->raw()).substr(0, e.results_at));
    return m;
  }

 private:
  qrt_test::TempDir scratch_;
  std::unique_ptr<qrt_test::PtySession> session_;
  bool ok_ = false;
  int edits_ = 0;
  std::size_t from_ = 0;
};

// The words of a window: rows and columns from 0, a message line at row 25
// column 1 unless told otherwise.
inline Words window(int first_row, int last_row, int first_column, int last_column, int message = 1 * 100 + 25) {
  Words w{};
  w[kFirstRow] = first_row;
  w[kLastRow] = last_row;
  w[kFirstColumn] = first_column;
  w[kLastColumn] = last_column;
  w[kMessage] = message;
  return w;
}

}  // namespace wp_test
