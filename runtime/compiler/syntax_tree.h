// The syntax tree of one line: a flat array of 16-bit cells in which every
// node is a run of cells beginning with its kind, and the list of the cells
// where the line's statement nodes begin.
#pragma once

#include <cstdint>

#include "compiler/token_list.h"

inline constexpr int kTreeCells = 1024;
inline constexpr int kMaxStatements = 100;
// An absent operand.
inline constexpr int kNone = -1;

// Node kinds of the tree (token kinds serve as leaf and operator kinds).
enum NodeKind : int {
  kNodeDyadic = 500,
  kNodeMonadic = 501,
  kNodeIndex1 = 502,
  kNodeIndex2 = 503,
  kNodeConcat = 504,
  kNodeStringOfNumber = 505,
  kNodeDummy = 519,
  kNodeNumFunction = 520,
  kNodeStrFunction = 521,
  kOpListElement = 522,
  kOpParentheses = 593,
  kNodeIndexMany = 599,
  kNodeStrIndex1 = 602,
  kNodeStrIndex2 = 603,
  kNodeMarker = 592,
  kNodeDgText = 171,  // a statement kept as text (SRC_DGOP)
};

// Kinds of the statement nodes and of their items that are not reserved-word
// tokens (a statement that begins with a word has the word's token as its
// kind). The recognisers build them, the generators dispatch on them.
enum StatementKind : int {
  // assignment (LET's token), its targets, and IF
  kAssign = kWLet, kFirstTarget = 506, kLastTarget = 507, kMiddleTarget = 508, kEndOneLineIf = 109,
  kBlockIf = 587, kBlockElse = 588, kEndIf = 589,
  // ON and the handlers
  kOnGoto = 110, kOnGosub = 111, kOnErr = 525, kOnIkey = 526, kOnErrInt = 527, kOnIkeyInt = 528,
  kEndHandler = 529,
  // DIM
  kStrDim = 531, kDim1 = 532, kDim2 = 533, kDimMany = 600,
  // DATA, READ, RESTORE, FOR
  kDataNegative = 547, kDataString = 548, kReadString = 549, kRestoreLine = 550, kForNoStep = 551,
  // PRINT, INPUT and the channel transfers
  kTinputEnd = 552, kPrintString = 553, kSemicolon = 554, kDefaultPrompt = 555, kUsingString = 556,
  kUsingStrItem = 557, kNumItem = 558, kStrItem = 559, kUsingNumItem = 560, kInputFile = 561,
  kTinputFile = 562, kPrintFile = 570, kComma = 571, kPrintNumber = 572, kEndPrint = 573,
  kFormat = 574, kTab = 575, kAt1 = 576, kAt2 = 577, kReadFile = 578, kReadStr = 579, kReadNum = 580,
  kWriteHead = 581, kWriteStr = 582, kWriteNum = 583, kBlockReadNum = 584, kBlockWriteNum = 585,
  kBlockReadStr = 596, kBlockWriteStr = 597,
  // CLOSE of one channel; DELETE and RENAME with a status variable; DIR of a name
  kCloseChannel = 563, kDeleteStatus = 540, kRenameStatus = 545, kDirName = 546,
  // RUN with a line and with a name
  kRunLine = 590, kRunName = 591,
  // CHAIN and SWAP with THEN GOTO and with THEN CON (the plain forms have
  // the words' tokens)
  kChainGoto = 538, kSwapGoto = 539, kSwapCon = 594, kChainCon = 595,
  // the end of a structured loop ($END DO's token)
  kEndLoop = kWDollarEndDo,
};
// Statement kinds run from 0 to kStatementKinds - 1 (the dispatch tables).
inline constexpr int kStatementKinds = 608;

void uSYNTinit();
// The most frequent nodes are made inline, with the layer's record.
inline int uSYNtok(int i);
inline int uSYNitem(int value);
inline int uDYADic(int op, int left, int right);
inline int uMONADic(int op, int operand);
inline int uSYNcat(int left, int right);
inline int uSTRexp(int expression);
inline int uSUB1(int variable, int index, int element);
inline int uSUB2(int variable, int first, int second, int element);
int uSUB3(int variable, int i1, int i2, int i3);
int uSUB4(int variable, int i1, int i2, int i3, int i4);
int uNFUN0(int fn);
int uNFUN1(int fn, int a);
int uNFUN2(int fn, int a, int b);
int uNFUN3(int fn, int a, int b, int c);
int uSFUN1(int fn, int a);
int uSFUN2(int fn, int a, int b);
int uSFUN3(int fn, int a, int b, int c);
inline int uSTMT0(int kind);
inline int uSTMT1(int kind, int a);
int uSTMT2(int kind, int a, int b);
inline int uSTMT3(int kind, int a, int b, int c);
inline int uSTMT4(int kind, int a, int b, int c, int d);
int uSTMT5(int kind, int a, int b, int c, int d, int e);
int uSTMT6(int kind, int a, int b, int c, int d, int e, int f);
int uSTMT7(int kind, int a, int b, int c, int d, int e, int f, int g);
int uSRCcomments();
inline int uSYNnstmt();
inline int uSTMT(int n);
inline int uSYNpos();
// Cell i, sign-extended so that an absent operand reads as -1.
inline int uSYNget(int i);
inline int uSTMTget(int n, int k);
void uSTMTput(int n, int k, int value);

// The layer's record holds what this header defines.
#include "compiler/compiler_state.h"
