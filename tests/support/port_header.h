// Port headers as a BASIC program writes them: a string expression of CHR$
// pieces holding the flags, the two message bytes, the key (or the message
// type to take), the port and the length field, all big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrt_test {

// CHR$ text of bytes, joined as a string assignment joins them.
inline std::string chrs(const std::vector<int>& bytes) {
  std::string s;
  for (int b : bytes) s += (s.empty() ? "" : ",") + std::string("CHR$(") + std::to_string(b) + ")";
  return s;
}

// The n bytes of v, most significant first.
inline std::vector<int> be_bytes(uint32_t v, int n) {
  std::vector<int> b;
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<int>((v >> (8 * i)) & 0xFF));
  return b;
}

// A 12-byte header: flags, the two message bytes, key or type, port, length 0.
inline std::string port_header(int flags, int two, uint32_t key, int port) {
  std::vector<int> h = be_bytes(static_cast<uint32_t>(flags), 2);
  for (int x : be_bytes(static_cast<uint32_t>(two), 2)) h.push_back(x);
  for (int x : be_bytes(key, 4)) h.push_back(x);
  for (int x : be_bytes(static_cast<uint32_t>(port), 2)) h.push_back(x);
  h.push_back(0);
  h.push_back(0);
  return chrs(h);
}

}  // namespace qrt_test
