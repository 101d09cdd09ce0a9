// The engine's prepared line links: for each line node, its own code offset,
// the node the program list goes on to at the node's line end and the code
// offset of that line, resolved once and kept while the stored program stays as it is (its change
// count, which every write to the code store and the line table raises) and
// the code store stays where it is (the links hold addresses in it). The
// stored code and the line table are only read.
#pragma once

#include <cstdint>

#include "store/store_state.h"

struct LineLink {
  int32_t node;  // the node entered at the line end
  int32_t at;    // its code offset; kNoPlainMove when the move is no plain one
  int32_t own;   // the node's own code offset; kNoPlainMove when it is not entered directly
  int32_t new_line;  // 1 when the node entered is a line's first (it counts as a line moved on)
  int32_t lead;      // how that node's code starts: kLeadNext's variable, kLeadStatement, kLeadGoto, kLeadReturn or kLeadOther
  int32_t jump;      // for kLeadGoto, the node its GOTO names
  uint8_t* entry;    // the address of that node's code behind its length byte (while at >= 0)
  uint8_t* own_entry;  // the same of the node itself (while own >= 0)
};
// The code starts with LBEG and NEXT of a 1-byte variable (lead is its
// number), with LBEG and a GOTO to a node (the translator's 2-byte form),
// with LBEG and RETURN, with LBEG and another instruction, or otherwise.
constexpr int32_t kLeadStatement = 1 << 20;
constexpr int32_t kLeadOther = -2;
constexpr int32_t kLeadGoto = -3;
constexpr int32_t kLeadReturn = -4;
constexpr int32_t kNoPlainMove = -1;

// The links as made: valid while the program change count is made_at and
// the code store lies at base (the links hold addresses in it).
struct LineLinks {
  LineLink* table = nullptr;
  uint32_t count = 0;
  uint32_t made_at = 0;
  const uint8_t* base = nullptr;
};
extern LineLinks line_links;
constexpr int32_t kUnresolvedLink = -2;

// Makes the table anew for the program as it is, or resolves one link.
void renew_line_links();
void resolve_line_link(int node);

// The link of node, or nullptr when the line end there is no plain move into
// the next node's code (no such node, no code, or a node out of range): the
// line end then goes its full way. Inline: every line end asks.
inline const LineLink* line_link(int node) {
  if (line_links.made_at != program_change_count() || line_links.base != uCSEG) [[unlikely]]
    renew_line_links();
  if (static_cast<uint32_t>(node) >= line_links.count) return nullptr;
  LineLink* link = line_links.table + node;
  if (link->at == kUnresolvedLink) [[unlikely]]
    resolve_line_link(node);
  return link->at >= 0 ? link : nullptr;
}
// The link of node while the links are current: as line_link without the
// change count's test.
inline const LineLink* current_line_link(int node) {
  if (static_cast<uint32_t>(node) >= line_links.count) return nullptr;
  LineLink* link = line_links.table + node;
  if (link->at == kUnresolvedLink) [[unlikely]]
    resolve_line_link(node);
  return link->at >= 0 ? link : nullptr;
}
// The code of node behind its length byte when a jump may enter it straight
// (a stored line with code inside the code store), else nullptr. The links
// must be current (line_links_current).
inline uint8_t* line_start(int node) {
  if (static_cast<uint32_t>(node) >= line_links.count) return nullptr;
  LineLink* link = line_links.table + node;
  if (link->own == kUnresolvedLink) [[unlikely]]
    resolve_line_link(node);
  return link->own_entry;
}
// Whether the links are those of the program as it is.
inline bool line_links_current() { return line_links.made_at == program_change_count() && line_links.base == uCSEG; }
// Forgets every link (a new job).
void line_links_reset();
