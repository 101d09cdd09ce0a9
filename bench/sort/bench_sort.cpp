// 1,000,000 records of 64 bytes (63 printable bytes and a new line), keyed
// on their first 10 bytes: the same file sorted in place by the DATAMAN sort
// and, as lines, by LC_ALL=C sort on the same key. Prints both times, the
// ratio and the aim (within 2 times the host sort's time).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "interp/dataman_sort.h"

namespace {

constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kLength = 64;
constexpr int kKey = 10;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  char dir_name[] = "/tmp/qrt-bench-sort-XXXXXX";
  if (!mkdtemp(dir_name)) return 1;
  const std::filesystem::path dir = dir_name;
  const std::string records = (dir / "records").string();
  {
    std::mt19937_64 random(500);
    std::string all;
    all.reserve(std::size_t{kRecords} * kLength);
    for (uint32_t i = 0; i < kRecords; ++i) {
      for (uint32_t j = 0; j + 1 < kLength; ++j) all += static_cast<char>('!' + random() % 94);
      all += '\n';
    }
    std::ofstream(records, std::ios::binary) << all;
    std::ofstream(dir / "lines", std::ios::binary) << all;
  }
  setenv("BBTMP", dir_name, 1);

  SortControl control;
  control.channel = 1;
  control.count = kRecords;
  control.length = kLength;
  control.keys.push_back({1, kKey, 0});
  const int fd = open(records.c_str(), O_RDWR);
  if (fd < 0) return 1;
  auto start = std::chrono::steady_clock::now();
  sort_file_records(fd, control);
  const double own = seconds_since(start);
  close(fd);

  const std::string command = "LC_ALL=C sort -k1.1,1." + std::to_string(kKey) + " -T " + dir.string() + " -o " +
                              (dir / "sorted").string() + " " + (dir / "lines").string();
  start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double host = seconds_since(start);

  // Both orders agree on the keys.
  std::ifstream a(records, std::ios::binary), b(dir / "sorted", std::ios::binary);
  std::string x, y;
  bool same = true;
  while (std::getline(a, x) && std::getline(b, y))
    if (x.compare(0, kKey, y, 0, kKey) != 0) same = false;
  std::filesystem::remove_all(dir);
  if (status != 0) {
    std::printf("sort failed\n");
    return 1;
  }
  const double ratio = own / host;
  std::printf("$SORT of %u %u-byte records on a %d-byte key: %.3f s\n", kRecords, kLength, kKey, own);
  std::printf("LC_ALL=C sort of the same records as lines:    %.3f s\n", host);
  std::printf("ratio %.2f (aim: at most 2.00) %s; key orders %s\n", ratio, ratio <= 2.0 ? "met" : "NOT met",
              same ? "agree" : "DIFFER");
  return same ? 0 : 1;
}
