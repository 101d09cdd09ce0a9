// A query data dictionary built from a small table in a test: the record
// file (prefix + "DICT": a header with the date order, the free offset, the
// revision and the character-handling code, then big-endian records) and its
// index (prefix + "KEYS": a keyed file of 58-byte keys made by the run-time's
// own key-file code, each key's value the record's offset). Also the query
// message file of 64-byte records.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/key_operations.h"
#include "files/keyed_create.h"
#include "qrt/byte_order.h"
#include "support/query_data.h"

namespace qrt_test {

class DictBuilder {
 public:
  int date_order = 0;      // header byte 0: non-zero month first
  int revision = 444;      // header bytes 49 and 50
  std::string code = "ASCI";  // header bytes 51 to 54

  // One field of a file, as its field record holds it.
  struct Field {
    std::string name{};
    char type = 'A';
    int length = 10;       // display length
    int decimals = 0;
    char sign = ' ';
    int position = 0;      // byte position (the builder multiplies by 100)
    int sub = 0;           // sub-field number
    bool default_list = true;
    int storage = 0;       // 0: the display length
    std::string set{};
    int occurs = 1;
    char index_flag = 1;   // byte 114
    std::string heading{};
    std::string picture{};
    std::string description{};
    std::string scale{};   // holder of the scale when decimals are negative
  };

  int32_t file(const std::string& name, const std::string& type_code, int record_length = 100,
               char several = ' ', char single = ' ', const std::string& link = "", char flag = ' ',
               int32_t data_offset = 0, int32_t max_records = 0, char byte_offsets = ' ', char logical = ' ') {
    Rec r("FILE", 149);
    r.text(8, name, 10);
    r.text(54, type_code, 2);
    r.text(56, name, 40);
    r.be(96, record_length);
    r.byte(100, several);
    r.be(101, data_offset);
    r.be(105, max_records);
    r.byte(109, flag);
    r.text(110, link, 18);
    r.byte(128, byte_offsets);
    r.byte(129, single);
    r.byte(144, logical);
    r.text(130, name, 10);
    r.text(145, code, 4);
    const int32_t off = add(r);
    key("FILE" + pad(name, 10), off);
    return off;
  }

  int32_t recn(const std::string& name, const std::string& file, const std::string& description,
               const std::string& condition = "") {
    Rec r("RECN", 84 + static_cast<int>(condition.size()));
    r.text(18, file, 10);
    r.text(28, description, 36);
    r.be(80, static_cast<int32_t>(condition.size()));
    r.text(84, condition, static_cast<int>(condition.size()));
    const int32_t off = add(r);
    key("RECN" + pad(name, 10), off);
    return off;
  }

  int32_t field(const std::string& file, const Field& f) {
    const int pic = static_cast<int>(f.picture.size());
    Rec r("FIEL", std::max(160, 142 + pic + (f.decimals < 0 ? 18 : 0)));
    r.text(8, f.name, 18);
    r.text(26, file, 10);
    r.text(36, f.description.empty() ? f.name : f.description, 36);
    r.byte(72, f.type);
    r.be(73, f.length);
    r.be(77, f.decimals);
    r.byte(81, f.sign);
    const int32_t position = f.position * 100 + f.sub;
    r.be(82, position);
    r.byte(86, f.default_list ? 'Y' : 'N');
    r.be(87, f.storage ? f.storage : f.length);
    r.text(92, f.set, 18);
    r.be(110, f.occurs);
    r.byte(114, f.index_flag);
    r.text(124, f.heading, 10);
    r.be(138, pic);
    r.text(142, f.picture, pic);
    if (f.decimals < 0) r.text(142 + pic, f.scale, 18);
    const int32_t off = add(r);
    key("FIEL" + pad(file, 10) + pad(f.name, 18), off);
    key("FIES" + pad(file, 10) + be32(position), off);
    key("FIEN" + pad(f.name, 18) + pad(file, 10), off);
    if (!f.set.empty()) key("FSET" + pad(file, 10) + pad(f.set, 18), off);
    return off;
  }

  // A computed variable; minimum sets the record's length when a test wants
  // it short.
  // values: the list of a special sort sequence (the second text).
  int32_t vari(const std::string& name, char type, int length, int decimals, const std::string& expression,
               const std::string& description = "", int minimum = 0, const std::string& scale = "",
               const std::string& values = "") {
    const int e = static_cast<int>(expression.size()) + static_cast<int>(values.size());
    const int x = static_cast<int>(expression.size()), v = static_cast<int>(values.size());
    int size = std::max(139, 94 + e + 4 + 4 + 10 + 9 + (decimals < 0 ? 18 : 0));
    if (size < minimum) size = minimum;
    Rec r("VARI", size);
    r.text(8, name, 18);
    r.text(36, description.empty() ? name : description, 36);
    r.byte(72, type);
    r.be(73, length);
    r.be(77, decimals);
    r.be(82, length);
    r.be(90, x);
    r.text(94, expression, x);
    r.be(94 + x, v);
    r.text(98 + x, values, v);
    r.be(98 + e, 0);
    if (decimals < 0) r.text(102 + e + 10 + 9, scale, 18);
    const int32_t off = add(r);
    key("VARI" + pad(name, 18), off);
    return off;
  }

  // A record of exactly n bytes under the key of a variable (a short one).
  int32_t short_vari(const std::string& name, int n) {
    Rec r("VARI", n);
    r.text(8, name, 18);
    r.byte(72, '4');
    const int32_t off = add(r);
    key("VARI" + pad(name, 18), off);
    return off;
  }

  // An index; its key file is named path (the index name when empty).
  int32_t indf(const std::string& file, int number, const std::string& index_name,
               const std::vector<std::string>& keys, const std::string& extra = "", const std::string& path = "",
               int32_t key_offset = 0) {
    const int n = static_cast<int>(keys.size());
    Rec r("INDF", std::max(118, 96 + 18 * (n + 1)));
    r.text(8, index_name, 10);
    r.text(68, path.empty() ? index_name : path, 20);
    r.be(88, key_offset);
    r.be(92, 18 * n);
    for (int i = 0; i < n; ++i) r.text(96 + 18 * i, keys[static_cast<std::size_t>(i)], 18);
    r.text(96 + 18 * n, extra, 18);
    const int32_t off = add(r);
    key("INDF" + pad(file, 10) + be32(number), off);
    return off;
  }

  int32_t conn(const std::string& from, const std::string& to, const std::string& name, int index, int kind,
               const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& condition = "",
               const std::string& key_extra = "") {
    const int n = static_cast<int>(pairs.size());
    const int c = static_cast<int>(condition.size());
    Rec r("CONN", std::max(103, 103 + 36 * n + c));
    r.text(8, name, 10);
    r.be(74, index);
    r.be(78, kind);
    r.be(86, 36 * n);
    for (int i = 0; i < n; ++i) {
      r.text(90 + 36 * i, pairs[static_cast<std::size_t>(i)].first, 18);
      r.text(108 + 36 * i, pairs[static_cast<std::size_t>(i)].second, 18);
    }
    r.be(99 + 36 * n, c);
    r.text(103 + 36 * n, condition, c);
    const int32_t off = add(r);
    key("CONN" + pad(from, 10) + pad(to, 10) + key_extra, off);
    return off;
  }

  // A stored report layout: its REPT record, a REPL record per line and a
  // REPI record per item, each repeating its key from byte 4.
  int32_t rept(const std::string& name, int width) {
    Rec r("REPT", 58);
    r.text(8, name, 10);
    r.be(54, width);
    const int32_t off = add(r);
    key("REPT" + pad(name, 10), off);
    return off;
  }
  int32_t repl(const std::string& name, int line, char kind, char level, const std::string& text,
               const std::string& condition = "") {
    const int n = static_cast<int>(text.size()), c = static_cast<int>(condition.size());
    Rec r("REPL", 32 + n + c);
    r.text(8, name, 10);
    r.be(18, line);
    r.byte(22, kind);
    r.byte(23, level);
    r.be(24, n);
    r.text(28, text, n);
    r.be(28 + n, c);
    r.text(32 + n, condition, c);
    const int32_t off = add(r);
    key("REPL" + pad(name, 10) + be32(line), off);
    return off;
  }
  struct FormItem {
    int line = 0, column = 0;
    std::string picture{};  // its first letter the kind, its length the width
    std::string name{}, record{};
    int sum = 0, positive = 0, negative = 0;
    char zero_blank = ' ';
    bool distinct = false;
  };
  int32_t repi(const std::string& report, const FormItem& i) {
    const int p = static_cast<int>(i.picture.size());
    Rec r("REPI", 92 + p);
    r.text(8, report, 10);
    r.be(18, i.line);
    r.be(22, i.column);
    r.text(26, i.name, 18);
    r.text(44, i.record, 10);
    r.be(63, i.sum);
    r.be(71, i.positive);
    r.be(75, i.negative);
    r.byte(79, i.zero_blank);
    r.be(80, i.distinct ? 1 : 0);
    r.be(88, p);
    r.text(92, i.picture, p);
    const int32_t off = add(r);
    key("REPI" + pad(report, 10) + be32(i.line) + be32(i.column), off);
    return off;
  }
  // Room up to byte n of the record file, past which records follow (a
  // fixed area such as the printer attribute tables).
  void reserve(int32_t n) {
    if (static_cast<int32_t>(kHeader + total_) >= n) return;
    Rec r("FILL", n - static_cast<int32_t>(kHeader + total_));
    add(r);
  }
  // Bytes placed at a fixed offset of the record file once it is written.
  void patch(int32_t at, const std::string& bytes) { patches_.emplace_back(at, bytes); }

  // Writes dir/<prefix>DICT and dir/<prefix>KEYS; false on any failure.
  bool write(const std::string& dir, const std::string& prefix = "QSQL") const {
    std::vector<unsigned char> all(kHeader, 0);
    all[0] = static_cast<unsigned char>(date_order);
    be_put(all.data() + 49, static_cast<uint64_t>(revision), 2);
    std::memcpy(all.data() + 51, code.data(), std::min<std::size_t>(code.size(), 4));
    for (const std::vector<unsigned char>& r : records_) all.insert(all.end(), r.begin(), r.end());
    be_put(all.data() + 1, all.size(), 4);
    for (const auto& [at, bytes] : patches_)
      if (at >= kHeader && at + bytes.size() <= all.size()) std::memcpy(all.data() + at, bytes.data(), bytes.size());
    if (!write_file(dir + "/" + prefix + "DICT", std::string(all.begin(), all.end()))) return false;
    std::vector<std::pair<std::string, int64_t>> keys(keys_.begin(), keys_.end());
    return write_key_file(dir + "/" + prefix + "KEYS", kKeyLen, keys);
  }

  static std::string pad(const std::string& s, std::size_t n) {
    std::string t = s.substr(0, n);
    t.resize(n, ' ');
    return t;
  }
  static std::string be32(int32_t v) {
    unsigned char b[4];
    be_put(b, static_cast<uint32_t>(v), 4);
    return std::string(reinterpret_cast<char*>(b), 4);
  }

 private:
  static constexpr int kHeader = 60;
  static constexpr int kKeyLen = 58;

  struct Rec {
    std::vector<unsigned char> bytes;
    Rec(const char* type, int size) : bytes(static_cast<std::size_t>(size), 0) { std::memcpy(&bytes[4], type, 4); }
    void text(int off, const std::string& s, int n) {
      for (int i = 0; i < n; ++i)
        if (off + i < static_cast<int>(bytes.size()))
          bytes[static_cast<std::size_t>(off + i)] =
              static_cast<unsigned char>(i < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(i)] : ' ');
    }
    void be(int off, int32_t v) {
      if (off + 4 <= static_cast<int>(bytes.size())) be_put(&bytes[static_cast<std::size_t>(off)], static_cast<uint32_t>(v), 4);
    }
    void byte(int off, char c) {
      if (off < static_cast<int>(bytes.size())) bytes[static_cast<std::size_t>(off)] = static_cast<unsigned char>(c);
    }
  };

  int32_t add(Rec& r) {
    be_put(r.bytes.data(), r.bytes.size(), 4);
    const int32_t off = static_cast<int32_t>(kHeader + total_);
    total_ += r.bytes.size();
    records_.push_back(r.bytes);
    return off;
  }
  void key(const std::string& k, int32_t off) {
    std::string full = k.substr(0, kKeyLen);
    full.resize(kKeyLen, '\0');
    keys_.emplace_back(full, off);
  }

  std::vector<std::vector<unsigned char>> records_;
  std::vector<std::pair<std::string, int32_t>> keys_;
  std::vector<std::pair<int32_t, std::string>> patches_;
  std::size_t total_ = 0;
};

// The query message file: message n is the 64-byte record at n * 64.
inline bool write_query_messages(const std::string& path, const std::map<int, std::string>& texts) {
  int last = 0;
  for (const auto& [n, t] : texts) last = std::max(last, n);
  std::vector<char> all(static_cast<std::size_t>(last + 1) * 64, ' ');
  for (const auto& [n, t] : texts)
    std::memcpy(&all[static_cast<std::size_t>(n) * 64], t.data(), std::min<std::size_t>(t.size(), 64));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, all.data(), all.size()) == static_cast<ssize_t>(all.size());
  ::close(fd);
  return ok;
}

}  // namespace qrt_test
