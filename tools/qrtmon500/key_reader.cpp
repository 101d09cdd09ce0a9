// The key map is a binary search tree ordered by the sequences' bytes as
// unsigned values over the shorter length; no sequence in it is a prefix
// of another, so a walk ends in one match, a "read more" or no match.
#include "qrtmon500/key_reader.h"

#include "screen/screen_manager.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Smaller sequences hang on the left, larger ones on the right. KBmap stores bytes as 0 to 255, so
// the 16-bit elements leave room for the no-input value 65535, which equals no mapped byte.
struct KeyNode {
  std::unique_ptr<KeyNode> left, right;
  std::vector<uint16_t> seq;
  int code = 0;
};

constexpr int kPendingMax = 80;
constexpr int kHotKeys = 10;

struct HotKey {
  int code;
  HotKeyFn fn;
};

// pending serves two turns: while a sequence is being read it collects the keys, and after a
// failed match it holds the ones still to be handed out, from replay_pos up to replay_n.
struct KeyReader {
  KeySource source = nullptr;
  std::unique_ptr<KeyNode> root;
  std::array<uint16_t, kPendingMax> pending{};
  int pending_n = 0;
  int replay_n = 0, replay_pos = 0;
  std::vector<HotKey> hot;
  bool in_hot = false;
  int error = 0;
};

KeyReader kb;

struct Word {
  const char* name;
  int code;
};
constexpr Word kWords[] = {
    {"UP", key::UP},           {"DOWN", key::DOWN},         {"LEFT", key::LEFT},
    {"RIGHT", key::RIGHT},     {"HOME", key::HOME},         {"PGUP", key::PGUP},
    {"PGDN", key::PGDN},       {"END", key::END},           {"ESCAPE", key::ESCAPE},
    {"ACCEPT", key::ACCEPT},   {"CANCEL", key::CANCEL},     {"ACCEPT2", key::ACCEPT2},
    {"ABORT", key::ABORT},     {"INSERT", key::INSERT},     {"DELETE", key::DELETE},
    {"BACKSPACE", key::BACKSPACE}, {"ERASE", key::ERASE},   {"BEGINING", key::BEGINING},
    {"ENDING", key::ENDING},   {"BEGINWORD", key::BEGINWORD}, {"ENDWORD", key::ENDWORD},
    {"FWDWORD", key::FWDWORD}, {"BACKWORD", key::BACKWORD}, {"HELP", key::HELP},
};

// Compares keys with a node's sequence over the shorter length.
int compare(const uint16_t* keys, int n, const std::vector<uint16_t>& seq) {
  int m = std::min<int>(n, static_cast<int>(seq.size()));
  for (int i = 0; i < m; ++i)
    if (keys[i] != seq[i]) return keys[i] < seq[i] ? -1 : 1;
  return 0;
}

// >= 0 the code; -1 no match; -2 more keys needed.
int kbmsearch(const uint16_t* keys, int n) {
  const KeyNode* p = kb.root.get();
  while (p) {
    int c = compare(keys, n, p->seq);
    if (c == 0) {
      if (n == static_cast<int>(p->seq.size())) return p->code;
      if (n < static_cast<int>(p->seq.size())) return -2;
      return -1;  // a mapped sequence is a prefix of the keys: cannot happen
    }
    p = (c > 0 ? p->right : p->left).get();
  }
  return -1;
}

int fail(int e) {
  kb.error = e;
  return -1;
}

// With only ESC [ A mapped, the input ESC [ x fails at its third byte: this call returns ESC, and
// the next two return [ and x from pending without searching the map again.
int next_key() {
  if (kb.replay_n > 0) {
    int k = kb.pending[kb.replay_pos++];
    if (kb.replay_pos >= kb.replay_n) kb.replay_n = kb.replay_pos = 0;
    return k;
  }
  kb.pending_n = 0;
  for (;;) {
    int b = kb.source ? kb.source() : -1;
    // A read without input goes into the search as 65535. It matches no node, so a lone ESC that
    // begins a mapped sequence comes out once the source reports that nothing followed.
    kb.pending[kb.pending_n++] = static_cast<uint16_t>(b < 0 ? key::kNoKey : b);
    int r = kbmsearch(kb.pending.data(), kb.pending_n);
    if (r >= 0) {
      kb.pending_n = 0;
      return r;
    }
    if (r == -2 && kb.pending_n < kPendingMax) continue;
    kb.replay_n = kb.pending_n;
    kb.replay_pos = 1;
    kb.pending_n = 0;
    if (kb.replay_pos >= kb.replay_n) kb.replay_n = kb.replay_pos = 0;
    return kb.pending[0];
  }
}

}  // namespace

int kb_word_code(const std::string& name) {
  for (const Word& w : kWords)
    if (name == w.name) return w.code;
  struct Range {
    const char* prefix;
    int base, last;
  };
  // Each base is one below the first code because the numbers count from 1: SF3 gives 2100 + 3 =
  // 2103. FWDWORD never gets here, since the word table is searched first.
  static constexpr Range kRanges[] = {
      {"HOT", key::HOT1 - 1, 9}, {"SF", key::SF1 - 1, 20}, {"CF", key::CF1 - 1, 20},
      {"AF", key::AF1 - 1, 20},  {"F", key::F1 - 1, 20}};
  for (const Range& r : kRanges) {
    std::string p = r.prefix;
    if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0) continue;
    int n = 0;
    for (size_t i = p.size(); i < name.size(); ++i) {
      // The limit on n stops a long run of digits before it can overflow.
      if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > 100) return -1;
      n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= r.last ? r.base + n : -1;
  }
  return -1;
}

int KB_Initialise(KeySource source) {
  kb.source = source;
  return 0;
}

int KB_GetCharacter() {
  if (sm_initialised()) SM_FlushBuffer();
  for (;;) {
    int k = next_key();
    // Keys read while a hot key's function runs are returned as they are, so that function can
    // read the keyboard without starting itself or another hot key.
    if (kb.in_hot) return k;
    HotKeyFn fn = nullptr;
    for (const HotKey& h : kb.hot)
      if (h.code == k) fn = h.fn;
    if (!fn) return k;
    kb.in_hot = true;
    fn();
    kb.in_hot = false;
  }
}

void KB_GetLine(char* buffer, int size) {
  int n = 0;
  for (int k; (k = KB_GetCharacter()) != key::ACCEPT;) {
    // One byte stays reserved for the closing zero. A full buffer doesn't end the line: reading
    // goes on until ACCEPT.
    if (n >= size - 1) {
      SM_Bell();
      continue;
    }
    buffer[n++] = static_cast<char>(k & 0xff);
    SM_WriteCharacter(k & 0xff);
  }
  SM_NewLine();
  if (size > 0) buffer[n] = 0;
}

int KBmap(const char* sequence, int length, int code) {
  if (length <= 0 || length > kPendingMax) return fail(-3);
  std::vector<uint16_t> seq(length);
  for (int i = 0; i < length; ++i) seq[i] = static_cast<uint8_t>(sequence[i]);
  std::unique_ptr<KeyNode>* link = &kb.root;
  while (*link) {
    KeyNode& n = **link;
    int c = compare(seq.data(), length, n.seq);
    if (c == 0) {
      if (length != static_cast<int>(n.seq.size())) return fail(-1);
      // Mapping a known sequence to -1 switches it off: the node stays, but kbmsearch then answers
      // as for no match and the bytes come through singly.
      n.code = code;
      return 0;
    }
    link = c > 0 ? &n.right : &n.left;
  }
  if (code == -1) return fail(-3);
  auto node = std::make_unique<KeyNode>();
  node->seq = std::move(seq);
  node->code = code;
  *link = std::move(node);
  return 0;
}

// Clearing keeps the entry with a null function. A later new code takes over such an entry before
// the list grows, so at most ten entries exist and a code appears once.
int KB_HotKey(int code, HotKeyFn fn) {
  for (HotKey& h : kb.hot)
    if (h.code == code) {
      h.fn = fn;
      return 0;
    }
  if (!fn) return -1;
  for (HotKey& h : kb.hot)
    if (!h.fn) {
      h = {code, fn};
      return 0;
    }
  if (static_cast<int>(kb.hot.size()) >= kHotKeys) return -1;
  kb.hot.push_back({code, fn});
  return 0;
}

int kb_error() { return kb.error; }

// The byte source is dropped as well, so KB_GetCharacter yields kNoKey until KB_Initialise sets
// one again.
void kb_reset() { kb = KeyReader{}; }
