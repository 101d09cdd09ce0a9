// What the query layer calls in the layer above it. The shell fills the
// record once at start-up (install_layer_hooks).
#pragma once

struct QueryHooks {
  // Enters one generated line exactly as if it had been typed: a numbered
  // line is translated and stored, replacing a line of that number. The
  // whole text is taken: one longer than the entry holds is refused, never
  // cut. The result is the syntax error number, 0 when the line was stored.
  int (*enter_line)(const char* text) = nullptr;
};

QueryHooks& query_hooks();
