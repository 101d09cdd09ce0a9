// Block-structure check of the stored program before a verbose save.
#include "store/block_structure_check.h"

#include <cstring>
#include <string>

#include "base/console.h"
#include "base/messages.h"
#include "store/code_dump.h"
#include "store/code_store.h"
#include "store/line_table.h"
#include "store/opcodes.h"

namespace {

// Walks the stored program in line order, decodes each record into instructions and keeps separate
// stacks of open blocks for block IFs, M47 loops and FOR loops. Only a line's first and last
// instructions are looked at. A closer pops its own stack; an empty stack, a differing FOR
// variable or an opener left over at the end becomes a report, which uSave_check then prints.
constexpr int kRemembered = 40;  // entries of each stack that keep their line
constexpr int kM47Escape = op::esc(op::M47);
constexpr int kM47LoopOpen = 12, kM47LoopOpenToo = 48, kM47LoopClose = 13;

struct Opener {
  int node = -1;  // -1: deeper than the remembered entries
  int variable = 0;
};

// Open blocks: the first kRemembered keep their node (and FOR variable);
// deeper ones are only counted.
struct OpenStack {
  std::vector<Opener> kept;
  int depth = 0;
  void push(int node, int variable = 0) {
    // depth goes on counting while kept stops at 40 entries, so a 41st open block still pairs with
    // its closer.
    if (depth++ < kRemembered) kept.push_back({node, variable});
  }
  // False when nothing is open; else *opener is the block that closes.
  bool pop(Opener* opener) {
    if (depth == 0) return false;
    // With 41 blocks open, the first pop sees 41 and hands back an Opener with node -1; the next
    // sees 40 and takes kept.back(), the 40th block.
    if (depth-- <= kRemembered) {
      *opener = kept.back();
      kept.pop_back();
    } else {
      *opener = Opener{};
    }
    return true;
  }
};

int opcode_at(const unsigned char* ins) { return ins[0] == op::ESCAPE ? 256 + ins[1] : ins[0]; }

int variable_of(const unsigned char* ins) {
  const int opcode = opcode_at(ins);
  if (opcode == op::FORX || opcode == op::NEXTX) return (ins[1] << 8) | ins[2];
  return ins[1];
}

}  // namespace

std::vector<BlockReport> block_structure_reports() {
  std::vector<BlockReport> reports;
  OpenStack ifs, loops, fors;
  for (int node = uLTfirst(); node >= 0; node = uLTnext(node)) {
    unsigned char rec[513 + 16] = {};
    const int len = uCget(uLTgetcode(node), rec + 1, -1);
    // Rebuilds the length byte as the store holds it, 0 for a long record, because dump_line
    // passes it on to the line operand widths.
    rec[0] = static_cast<unsigned char>(len > 254 ? 0 : len);
    std::vector<DumpItem> items;
    if (dump_line(rec, len + 1, &items) < 0 || items.size() < 2) continue;
    const unsigned char* first = rec + items[1].offset;
    const unsigned char* last = rec + items[items.size() - 2].offset;  // in front of LEND
    const int first_op = opcode_at(first);
    const int last_op = opcode_at(last);
    Opener opener;
    if (first_op == op::BISTART) ifs.push(node);
    if (first_op == op::B_ENDIF && !ifs.pop(&opener)) reports.push_back({9780, node});
    if (last[0] == op::ESCAPE && last[1] == kM47Escape) {
      const int sub = last[2];
      if (sub == kM47LoopOpen || sub == kM47LoopOpenToo) loops.push(node);
      if (sub == kM47LoopClose && !loops.pop(&opener)) reports.push_back({9782, node});
    }
    if (last_op == op::FOR || last_op == op::FORX) fors.push(node, variable_of(last));
    if (first_op == op::NEXT || first_op == op::NEXTX) {
      if (!fors.pop(&opener)) {
        reports.push_back({9784, node});
      } else if (opener.node >= 0 && opener.variable != variable_of(first)) {
        // Both ends are reported and the FOR stays popped. One with node -1 skips the comparison,
        // since its variable was not kept.
        reports.push_back({9786, opener.node});
        reports.push_back({9787, node});
      }
    }
  }
  for (const Opener& open : ifs.kept) reports.push_back({9781, open.node});
  for (const Opener& open : loops.kept) reports.push_back({9783, open.node});
  for (const Opener& open : fors.kept) reports.push_back({9785, open.node});
  return reports;
}

void uSave_check() {
  for (const BlockReport& r : block_structure_reports()) {
    char text[kErrTextMax + 1];
    uBER(r.message, text, sizeof text);
    std::string shown = text;
    // pop_back on an empty string is undefined, so an empty message text goes straight on to the
    // space and line number.
    if (!shown.empty()) shown.pop_back();
    shown += ' ';
    shown += uNodeLineNoStr(r.node, "%d");
    uCONstr(shown.c_str());
    uCONbuf('\n');
  }
  uCONflush();
}
