/*
 * Turns a command line into one call of a format's writer. parse sorts the words into valued
 * switches, flags and output paths without knowing the format, so a switch that belongs to another
 * format is not refused. run then works out the keys first, because their number and lengths
 * decide how records are read or generated, fills the chosen format's options and hands them over
 * with the records. Args is only read after parse, and helpers report bad input by throwing, up to
 * writer_main.
 */
#include "writer_command.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "bbx_writer.h"
#include "cisam_writer.h"
#include "icobol_writer.h"
#include "random_records.h"
#include "tb_writer.h"
#include "vision_writer.h"

namespace foreign_writer {

namespace {

// The switches that take a value; every other "--" word is a flag.
const std::set<std::string> kValued = {
    "--input", "--random", "--seed", "--data-length", "--deleted", "--key", "--dups", "--node-size",
    "--record-length", "--variant", "--variant-byte", "--index-variant-byte", "--index-record-length",
    "--raw-size", "--count", "--header-key-length", "--block-size", "--max-length", "--block-gap",
    "--truncate-at", "--truncate-data-at", "--depth", "--key-count"};
// A new switch must be entered in one of these two sets, or parse refuses it as unknown.
const std::set<std::string> kFlags = {"--end-entry", "--part-list", "--long-header", "--compress",
                                      "--no-prefix", "--no-spanning", "--overfull", "--pointer-outside",
                                      "--link-loop", "--run-past-max", "--prefix-past-key"};

// A multimap, since --key, --dups and --deleted may be repeated.
struct Args {
  std::multimap<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> outputs;

  bool has(const std::string& name) const { return flags.count(name) > 0; }
  long number(const std::string& name, long otherwise) const {
    auto it = values.find(name);
    // Base 0 lets a value be decimal, 0x hex or octal with a leading 0: 0x200 and 512 are the
    // same. Text that is no number gives 0, not the default.
    return it == values.end() ? otherwise : std::strtol(it->second.c_str(), nullptr, 0);
  }
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> v;
    // Equal keys of a multimap keep their order of insertion, so the first --key on the command
    // line is key 0.
    for (auto [it, end] = values.equal_range(name); it != end; ++it) v.push_back(it->second);
    return v;
  }
};

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string w = argv[i];
    if (kValued.count(w)) {
      if (i + 1 >= argc) throw WriterError(w + " needs a value");
      // The next word is taken whatever it looks like, so a value may be negative or begin with
      // "--".
      a.values.emplace(w, argv[++i]);
    } else if (kFlags.count(w)) {
      a.flags.insert(w);
    } else if (w.rfind("--", 0) == 0) {
      throw WriterError("unknown switch " + w);
    } else {
      a.outputs.push_back(w);
    }
  }
  return a;
}

// "\xNN" escapes of an input column.
std::string unescape(const std::string& t) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // An escape needs four characters, so a cut-off one at the end stays literal text. "\x41"
    // gives "A", and the 3 added here plus the loop's own step pass over all four.
    if (t[i] == '\\' && i + 3 < t.size() && t[i + 1] == 'x') {
      out += static_cast<char>(std::strtol(t.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += t[i];
    }
  }
  return out;
}

// Per key, its part lengths.
std::vector<std::vector<int>> key_parts(const Args& a) {
  std::vector<std::vector<int>> keys;
  for (const std::string& k : a.all("--key")) {
    std::vector<int> parts;
    std::istringstream s(k);
    std::string p;
    while (std::getline(s, p, '+')) parts.push_back(std::atoi(p.c_str()));
    // "8+4" becomes the parts {8, 4}, and key_lengths later makes 12 of them.
    keys.push_back(parts);
  }
  // At least one key is guaranteed from here on, which the tb branch relies on when it takes
  // element 0.
  if (keys.empty()) throw WriterError("no --key given");
  return keys;
}

std::vector<std::size_t> key_lengths(const std::vector<std::vector<int>>& parts) {
  std::vector<std::size_t> lengths;
  for (const auto& p : parts) {
    int sum = 0;
    for (int n : p) sum += n;
    lengths.push_back(static_cast<std::size_t>(sum));
  }
  return lengths;
}

// Keys count from 0 here, unlike the records of --deleted: with two keys, "--dups 1" gives {false,
// true}.
std::vector<bool> duplicates(const Args& a, std::size_t keys) {
  std::vector<bool> d(keys, false);
  for (const std::string& k : a.all("--dups")) {
    // A negative number wraps to a huge one, so the one comparison below drops it along with
    // numbers past the last key.
    const std::size_t n = static_cast<std::size_t>(std::atoi(k.c_str()));
    if (n < keys) d[n] = true;
  }
  return d;
}

// With fields set, all columns after the keys become the record's fields; otherwise only the first
// of them is used, as its data. --random wins when --input is given too.
std::vector<Record> records(const Args& a, const std::vector<std::size_t>& lengths, bool fields) {
  std::vector<Record> rs;
  if (a.values.count("--random")) {
    RecordShape s;
    s.count = static_cast<std::size_t>(a.number("--random", 0));
    s.key_lengths = lengths;
    s.duplicates = duplicates(a, lengths.size());
    // The first switch present decides, in the order --data-length, --record-length, --max-length,
    // so "--max-length 80" alone gives 80 bytes of data.
    s.data_length = fields ? 0 : static_cast<std::size_t>(a.number("--data-length", a.number("--record-length", a.number("--max-length", 0))));
    s.seed = static_cast<uint64_t>(a.number("--seed", 1));
    rs = random_records(s);
  } else {
    auto it = a.values.find("--input");
    if (it == a.values.end()) throw WriterError("records come from --input or --random");
    std::ifstream in(it->second);
    if (!in) throw WriterError("cannot read " + it->second);
    std::string line;
    // Columns are split before unescaping, so \x09 and \x0A can put a tab or line feed inside a
    // value. An empty line has no columns and is refused, and a tab at the very end adds no empty
    // column.
    while (std::getline(in, line)) {
      std::vector<std::string> cols;
      std::istringstream s(line);
      std::string c;
      while (std::getline(s, c, '\t')) cols.push_back(unescape(c));
      if (cols.size() < lengths.size()) throw WriterError("a line has too few columns: " + line);
      Record r;
      r.keys.assign(cols.begin(), cols.begin() + static_cast<long>(lengths.size()));
      if (fields) r.fields.assign(cols.begin() + static_cast<long>(lengths.size()), cols.end());
      else if (cols.size() > lengths.size()) r.data = cols[lengths.size()];
      rs.push_back(r);
    }
  }
  for (const std::string& d : a.all("--deleted")) {
    const long n = std::atol(d.c_str());
    // Applied after either source. Records count from 1, and numbers outside the list are ignored;
    // testing n >= 1 first keeps the cast from wrapping.
    if (n >= 1 && static_cast<std::size_t>(n) <= rs.size()) rs[static_cast<std::size_t>(n - 1)].deleted = true;
  }
  return rs;
}

Damage damage(const Args& a) {
  Damage d;
  d.truncate_at = a.number("--truncate-at", -1);
  d.truncate_data_at = a.number("--truncate-data-at", -1);
  d.depth = static_cast<int>(a.number("--depth", 0));
  d.key_count = static_cast<int>(a.number("--key-count", -1));
  d.overfull_node = a.has("--overfull");
  d.pointer_outside = a.has("--pointer-outside");
  d.link_loop = a.has("--link-loop");
  d.run_past_max = a.has("--run-past-max");
  d.prefix_past_key = a.has("--prefix-past-key");
  return d;
}

// Called first in each branch of run, so a wrong number of paths is reported before any input is
// read.
void need_outputs(const Args& a, std::size_t n) {
  if (a.outputs.size() != n) throw WriterError(n == 2 ? "give INDEX and DATA" : "give FILE");
}

std::vector<int> ints(const std::vector<std::size_t>& v) { return std::vector<int>(v.begin(), v.end()); }

void run(const std::string& format, const Args& a) {
  const auto parts = key_parts(a);
  const auto lengths = key_lengths(parts);
  const auto dups = duplicates(a, parts.size());
  if (format == "cisam") {
    need_outputs(a, 2);
    CisamOptions o;
    o.node_size = static_cast<int>(a.number("--node-size", 1024));
    o.record_length = static_cast<int>(a.number("--record-length", 0));
    o.key_parts = parts;
    o.duplicates = dups;
    o.damage = damage(a);
    write_cisam(a.outputs[0], a.outputs[1], o, records(a, lengths, false));
  } else if (format == "icobol") {
    need_outputs(a, 2);
    IcobolOptions o;
    o.variant = static_cast<int>(a.number("--variant", 0));
    o.variant_byte = static_cast<int>(a.number("--variant-byte", 1));
    o.record_length = static_cast<int>(a.number("--record-length", 0));
    o.key_lengths = ints(lengths);
    o.duplicates = dups;
    o.end_entry = a.has("--end-entry");
    o.index_variant_byte = static_cast<int>(a.number("--index-variant-byte", -1));
    o.index_record_length = static_cast<int>(a.number("--index-record-length", -1));
    o.damage = damage(a);
    write_icobol(a.outputs[0], a.outputs[1], o, records(a, lengths, false));
  } else if (format == "bbx") {
    need_outputs(a, 1);
    BbxOptions o;
    o.key_parts = parts;
    o.duplicates = dups;
    o.part_list = a.has("--part-list");
    o.raw_size = static_cast<int>(a.number("--raw-size", 0));
    o.damage = damage(a);
    write_bbx(a.outputs[0], o, records(a, lengths, true));
  } else if (format == "tb") {
    need_outputs(a, 1);
    TbOptions o;
    // One key only goes into these options, though records still expects a column for every --key
    // given.
    o.key_length = static_cast<int>(lengths[0]);
    o.duplicates = dups[0];
    o.raw_size = static_cast<int>(a.number("--raw-size", 0));
    o.index_count = a.number("--count", 0);
    o.header_key_length = static_cast<int>(a.number("--header-key-length", -1));
    o.damage = damage(a);
    write_tb(a.outputs[0], o, records(a, lengths, true));
  } else if (format == "vision") {
    need_outputs(a, 1);
    VisionOptions o;
    o.block_size = static_cast<int>(a.number("--block-size", 512));
    o.long_header = a.has("--long-header");
    o.max_length = static_cast<int>(a.number("--max-length", 0));
    o.key_lengths = ints(lengths);
    o.duplicates = dups;
    o.compression = a.has("--compress");
    // Prefixes and spanning are on unless switched off, hence the negated flags.
    o.prefix_keys = !a.has("--no-prefix");
    o.spanning = !a.has("--no-spanning");
    o.block_gap = static_cast<int>(a.number("--block-gap", 0));
    o.damage = damage(a);
    write_vision(a.outputs[0], o, records(a, lengths, false));
  } else {
    throw WriterError("unknown format " + format);
  }
}

}  // namespace

// parse is called inside the try, so its exceptions are caught like those of run; the result is
// then 1 and the message goes to stderr.
int writer_main(const std::string& format, int argc, char** argv) {
  try {
    run(format, parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s_write: %s\n", format.c_str(), e.what());
    return 1;
  }
  return 0;
}

}  // namespace foreign_writer
