// FOR frames, the GOSUB stack and the GOTO history of the running program
// level, with the verbs the engine calls for FOR, NEXT, GOTO, GOSUB and
// RETURN.
#pragma once

#include "qrt/var.h"

#include <cstdint>

constexpr int kForFrames = 20;
constexpr int kGosubDepth = 22;

struct ForFrame {
  int32_t variable = -1;  // -1 free
  VAR start{0, 0}, limit{0, 0}, step{0, 0}, current{0, 0};
  uint32_t for_node = 0, next_node = 0, body_node = 0;
};
// The frame of frames a FOR of v takes: v's own frame (none_of_v: no frame
// has v), else the first free one; -1 when every frame is taken. Inline:
// the engine's loop opens plain loops itself.
[[gnu::always_inline]] inline int for_frame_slot(const ForFrame (&frames)[kForFrames], int v, bool none_of_v = false) {
  int slot = -1;
  if (!none_of_v)
    for (int i = 0; i < kForFrames; ++i)
      if (frames[i].variable == v) {
        slot = i;
        break;
      }
  for (int i = 0; i < kForFrames && slot < 0; ++i)
    if (frames[i].variable == -1) slot = i;
  return slot;
}

// A place to come back to in an immediate line: the line (numbered by the
// translator, 0 for none) and the text offset of the piece after the FOR or
// the GOSUB; for a GOSUB also the program's current node at the call. A
// GOSUB of an immediate line has kPieceReturn as its stack entry.
struct ImmediatePiece {
  uint32_t line = 0;
  int32_t next = 0;
  int32_t node = 0;
};
constexpr uint32_t kPieceReturn = 0xFFFFFFFF;

void uFinit();
void uFOR(int v);
void uFJMP(int v);
void uNEXT(int v);
void uGinit();
void uGOSUBstart();
void uGOSUB(int line_no);
void gosub_node(int node);
void uRETURN();
void uDecGosub();
void uGOTO(int line_no);
void goto_node(int node);
void uLfindQrb2(int line_no);
// The node forms read their operands at uPC.
void uGOTOqrt();
void uGOSUBqrt();
void uGOTOqrt2();
void uGOSUBqrt2();
void uONGOTOqrt();
void uONGOSUBqrt();

// The layer's record holds what this header defines.
#include "interp/interp_state.h"
