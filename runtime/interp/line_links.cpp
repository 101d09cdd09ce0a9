// The engine's prepared line links, made as the line ends reach them.
#include "interp/line_links.h"

#include <vector>

#include "store/line_table.h"
#include "store/opcodes.h"
#include "store/workspace.h"

LineLinks line_links;

namespace {
std::vector<LineLink> storage;
}  // namespace

void renew_line_links() {
  storage.assign(uLINET ? static_cast<std::size_t>(nlines) + 1 : 0, LineLink{0, kUnresolvedLink, kUnresolvedLink, 0, kLeadOther, 0, nullptr, nullptr});
  line_links = LineLinks{storage.data(), static_cast<uint32_t>(storage.size()), program_change_count(), uCSEG};
}

namespace {
// The code of a node 1 .. nlines when it lies inside the code store.
int32_t entry_of(int node) {
  if (static_cast<uint32_t>(node - 1) >= static_cast<uint32_t>(nlines)) return kNoPlainMove;
  const int at = line_node::code(node);
  return static_cast<uint32_t>(at) < static_cast<uint32_t>(MAX_CODE) ? at : kNoPlainMove;
}
}  // namespace

// As the line end moves: the list's next node, and its code when that lies
// inside the code store; and the node's own code, as a jump enters it.
void resolve_line_link(int node) {
  LineLink& link = storage[static_cast<std::size_t>(node)];
  link.own = entry_of(node);
  link.own_entry = link.own >= 0 ? uCSEG + link.own + 1 : nullptr;
  link.node = line_node::next(node);
  link.at = entry_of(link.node);
  link.new_line = link.at >= 0 && !(line_node::flags(link.node) & ltflag::kMulti) ? 1 : 0;
  link.lead = kLeadOther;
  link.entry = link.at >= 0 ? uCSEG + link.at + 1 : nullptr;
  if (link.at < 0 || link.at + 3 >= MAX_CODE || uCSEG[link.at + 1] != op::LBEG) return;
  const uint8_t* code = uCSEG + link.at + 1;
  link.lead = code[1] == op::NEXT ? code[2] : code[1] == op::RETURN ? kLeadReturn : kLeadStatement;
  if (code[1] == op::ESCAPE && code[2] == op::esc(op::GOTOQRT2) && link.at + 5 < MAX_CODE) {
    link.lead = kLeadGoto;
    link.jump = (code[3] << 8) | code[4];
  }
}

void line_links_reset() {
  storage.clear();
  line_links = LineLinks{};
}
