// Printer definition reader.
#include "screen/printer_def.h"

#include "base/errors.h"
#include "screen/definition_lines.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads printer definitions from a text file and hands out their byte sequences on request.
// uPDF_INIT goes through the file twice: count_types finds how much room to set aside, then Reader
// takes the lines one by one, adding each "type" to g_types and later lines to the newest one. The
// types hold only offsets; the bytes are in g_store, so both are emptied together by uPdfMemFree.
struct PrinterType {
  int number = 0;
  int init = -1, term = -1;  // offsets of counted values, -1 none
  int code[kPdfMaxCodes] = {};
  int value[kPdfMaxCodes] = {};
  int ncodes = 0;
};

std::vector<PrinterType> g_types;
CountedStore g_store{0, kErrPrinterDefinition};

int add(const std::string& bytes) { return g_store.add(bytes); }

// Copies the counted value at off into buffer; its length.
int copy_value(int off, unsigned char* buffer) {
  // The first byte of a stored value is its length, so buffer must have room for up to 255 bytes.
  // The length byte itself is not copied.
  const unsigned char* v = g_store.value(off);
  std::memcpy(buffer, v + 1, v[0]);
  return v[0];
}

// Lines whose first four characters other than blanks and tabs spell "type".
int count_types(FILE* f) {
  // The count is an upper estimate, since only four characters are compared: a line beginning
  // "types" counts too.
  int count = 0;
  std::string start;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      count += start == "type";
      start.clear();
    } else if (c != ' ' && c != '\t' && start.size() < 4) {
      start += static_cast<char>(std::tolower(c));
    }
  }
  // Adds a last line that has no newline.
  return count + (start == "type");
}

class Reader {
 public:
  explicit Reader(int counted) : counted_(counted) {}

  bool line(const std::string& text) {
    const char* p = skip_blanks(text.c_str());
    if (*p == '\0') return true;
    if (*p == '@') return code_line(p);
    std::string kw;
    if (!read_keyword(p, kw)) return false;
    if (kw == "rem") return true;
    if (kw == "type") {
      // Keeps the list within the count that the reserve and the store were sized for.
      if (static_cast<int>(g_types.size()) >= counted_) return false;
      PrinterType t;
      p = skip_blanks(p);
      // Stops taking digits once the number reaches 100000000, so it stays below 1000000000 and
      // cannot overflow. A "type" without digits is number 0.
      while (std::isdigit(static_cast<unsigned char>(*p)) && t.number < 100000000)
        t.number = t.number * 10 + (*p++ - '0');
      g_types.push_back(t);
      return true;
    }
    if (g_types.empty()) return false;
    if (kw == "init") g_types.back().init = add(read_byte_list(p));
    else if (kw == "term") g_types.back().term = add(read_byte_list(p));
    else return false;
    return true;
  }

 private:
  bool code_line(const char* p) {
    int n = 0;
    if (g_types.empty() || !read_code_prefix(p, n)) return false;
    PrinterType& t = g_types.back();
    // A code outside 100 to 119, or a 21st code line for one type, fails the whole read. A
    // repeated code is accepted, but lookups find the first.
    if (n < kPdfFirstCode || n > kPdfLastCode || t.ncodes >= kPdfMaxCodes) return false;
    t.code[t.ncodes] = n;
    t.value[t.ncodes] = add(read_byte_list(p));
    ++t.ncodes;
    return true;
  }

  int counted_;
};

}  // namespace

int uPDF_INIT(const char* path) {
  uPdfMemFree();
  int failed = -1;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "r"), std::fclose);
  if (f) {
    int counted = count_types(f.get());
    if (counted > 0) {
      // Counting has read the file to its end.
      std::rewind(f.get());
      g_types.reserve(static_cast<std::size_t>(counted));
      g_store.reset(static_cast<std::size_t>(counted) * kPdfStorePerType);
      Reader reader(counted);
      if (read_definition_lines(f.get(), kPdfMaxLine,
                                [&](const std::string& line, int) { return reader.line(line); },
                                failed))
        return 0;
    }
  }
  // Also drops the types read before the failing line.
  uPdfMemFree();
  std::printf("\nBBPDF failed %d\n", failed);
  std::fflush(stdout);
  return -1;
}

void uPdfMemFree() {
  g_types.clear();
  g_store.reset(0);
}

int uPRTget_at_pdf(int type, int code, unsigned char* buffer, int what) {
  for (const PrinterType& t : g_types) {
    if (t.number != type) continue;
    switch (what) {
      case 0:
        for (int i = 0; i < t.ncodes; ++i)
          if (t.code[i] == code) return copy_value(t.value[i], buffer);
        // A code without a sequence gives length 0 and leaves buffer untouched.
        return 0;
      case 1: return copy_value(t.init, buffer);
      case 2: return copy_value(t.term, buffer);
      default: return -1;
    }
  }
  if (buffer) buffer[0] = 0;
  return -1;
}
