/*
 * Turns the tokens of the terminal and channel statements into statement nodes. A recogniser
 * starts with uSYMB on its keyword, steps through the tokens with nxtsym, leaves operands to the
 * expression parser and appends nodes with the uSTMT calls; it returns the node that heads the
 * statement. FILE clauses share one parser for channel and record, and a record number outside
 * POSITION and BLOCK becomes a POSITION node in front of the head. The INPUT helpers share
 * prompt_given, which uRinput clears before they run.
 */
#include "compiler/print_input_statements.h"

#include "base/syntax_error.h"
#include "compiler/expression_parser.h"
#include "compiler/flow_statements.h"
#include "compiler/syntax_tree.h"
#include "compiler/tokeniser.h"
#include "compiler/translator_state.h"

namespace {

// ELSE ends a statement as well as the end token, so PRINT A ELSE stops behind A instead of
// reading ELSE as an item.
bool ends_part(int kind) { return kind == kTokEnd || kind == kWElse; }
bool starts_string_term(int kind) { return kind == kTokString || kind == kTokStrName || uSTRfun(kind); }

// "(" channel [, record] ")" after FILE; record is -1 when left out.
void channel_and_record(int* channel, int* record) {
  // Entered with uSYMB on FILE. (3) gives the channel alone and leaves record at kNone, while
  // (3,7) fills both; the parser does not insist on the comma.
  nxtsym();
  if (uSYMB != kTokLParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
  *channel = uRexp();
  if (*channel < 0) uSYNerr(kErrSyntax);
  uIGNORE(kTokComma);
  *record = kNone;
  if (uSYMB == kTokEnd) uSYNerr(kErrUnexpectedText);
  if (uSYMB != kTokRParen) {
    *record = uRexp();
    if (*record < 0) uSYNerr(kErrSyntax);
  }
  uCHKrp();
}

// The INPUT statement being read: whether a prompt was given so far.
bool prompt_given = false;

// Prompts before items: literals and "@" positions, commas skipped; the
// default prompt once when none was given in the statement.
void bad_prompt() {
  for (;;) {
    if (uSYMB == kTokString) {
      int leaf = uSYNtok(-1);
      nxtsym();
      uSTMT1(kPrintString, leaf);
      prompt_given = true;
    } else if (uSYMB == kTokAt) {
      uRpat();
      prompt_given = true;
    } else if (uSYMB == kTokComma) {
      nxtsym();
    } else {
      break;
    }
  }
  // The flag lasts for the whole statement, so INPUT A,B gets the default prompt in front of A
  // only.
  if (!prompt_given) {
    uSTMT0(kDefaultPrompt);
    prompt_given = true;
  }
}

// INPUT items without USING.
void basic_items() {
  while (!ends_part(uSYMB)) {
    bad_prompt();
    if (ends_part(uSYMB)) break;
    if (uSYMB == kTokSemicolon) {
      uSTMT0(kSemicolon);
      nxtsym();
      break;
    }
    if (uIGNORE(kTokComma)) continue;
    int kind;
    int v;
    if (uSYMB == kTokNumName) {
      v = uRsubn();
      kind = kNumItem;
    } else if (uSYMB == kTokStrName) {
      v = uRstvar();
      kind = kStrItem;
    } else {
      // kind and v are still unset here, so this relies on uSYNerr not returning.
      uSYNerr(kErrSyntax);
    }
    // The semicolon node goes in front of the item's node although it follows the item in the
    // source.
    if (uIGNORE(kTokSemicolon)) uSTMT0(kSemicolon);
    uSTMT1(kind, v);
  }
}

// INPUT USING with numeric names first.
void numeric_list() {
  while (!ends_part(uSYMB)) {
    if (uSYMB == kTokSemicolon) {
      uSTMT0(kSemicolon);
      nxtsym();
      return;
    }
    if (uIGNORE(kTokComma)) continue;
    // A string name ends the numeric items: it is taken as a USING string with at most one string
    // item, and the list stops there.
    if (uSYMB == kTokStrName) {
      uSTMT1(kUsingString, uRsterm());
      uIGNORE(kTokComma);
      if (starts_string_term(uSYMB)) uSTMT1(kUsingStrItem, uRsterm());
      if (uIGNORE(kTokSemicolon)) uSTMT0(kSemicolon);
      return;
    }
    uSTMT1(kUsingNumItem, uRsubn());
  }
}

// INPUT USING pairs: a string term and its item.
void using_pairs() {
  do {
    int text = uRsterm();
    uIGNORE(kTokComma);
    int item = kNone;
    bool string_item = false;
    if (starts_string_term(uSYMB)) {
      item = uRsterm();
      string_item = true;
    }
    if (uIGNORE(kTokSemicolon)) uSTMT0(kSemicolon);
    if (!string_item && uSYMB == kTokNumName) item = uRsubn();
    // The text was parsed first, but its node is written only now, so that a semicolon node
    // precedes both the string and its item.
    uSTMT1(kUsingString, text);
    if (item >= 0 && string_item) {
      uSTMT1(kUsingStrItem, item);
    } else if (item >= 0) {
      if (!is_CLBX) uSTMT0(kDefaultPrompt);
      uSTMT1(kUsingNumItem, item);
    }
    bad_prompt();
  } while (uSYMB == kTokStrName || uSYMB == kTokNumName);
}

void using_items() {
  // With is_CLBX the prompt counts as given from the start, so bad_prompt adds no default one.
  if (is_CLBX) prompt_given = true;
  nxtsym();
  uRstring();  // the format is checked, not kept
  uIGNORE(kTokComma);
  bad_prompt();
  if (uSYMB == kTokNumName) numeric_list();
  else if (uSYMB != kTokSemicolon && !ends_part(uSYMB)) using_pairs();
  if (uIGNORE(kTokSemicolon)) uSTMT0(kSemicolon);
}

// The token before the statement's first end token is ";".
bool ends_with_semicolon() {
  int i = uTOKcur();
  while (i < ntok && uTOKtype(i) != kTokEnd) ++i;
  return i > 0 && uTOKtype(i - 1) == kTokSemicolon;
}

int print_using() {
  nxtsym();
  int format = uRstring();
  uSTMT1(kFormat, format);
  // A comma that ends the statement is accepted only when it is the first
  // comma after the format: "PRINT USING F$," but not "PRINT USING F$,A,".
  int commas = 0;
  while (!ends_part(uSYMB)) {
    if (uSYMB == kTokComma || (is_CLBX && uSYMB == kTokSemicolon)) {
      bool comma = uSYMB == kTokComma;
      nxtsym();
      if (comma) ++commas;
      if (comma && ends_part(uSYMB) && commas != 1) uSYNerr(kErrSyntax);
      continue;
    }
    int s = uRpstr();
    if (s >= 0) uSTMT1(kPrintString, s);
    else uSTMT1(kPrintNumber, uRexp());
  }
  return uSTMT0(kEndPrint);
}

}  // namespace

int uRxchan() {
  if (uSYMB != kWFile) uSYNerr(kErrSyntax);
  int channel, record;
  channel_and_record(&channel, &record);
  if (record >= 0) {
    // These nodes are appended before the caller makes its head, since the caller needs the
    // channel for it; the positioning thus comes first.
    uSTMT1(kNodeMarker, 1);
    uSTMT2(kWPosition, channel, record);
  }
  return channel;
}

// Returns -1 without using a token when no string term starts here, so that callers can try uRexp
// on the same token.
int uRpstr() {
  if (!starts_string_term(uSYMB)) return -1;
  return uRsterm();
}

int uRptab() {
  uCHKlp();
  int e = uRexp();
  uCHKrp();
  return uSTMT1(kTab, e);
}

// @(5) makes a kAt1 node and @(5,10) a kAt2 node with both values.
int uRpat() {
  nxtsym();
  if (uSYMB != kTokLParen) uSYNerr(kErrUnexpectedText);
  nxtsym();
  int x = uRexp();
  if (uIGNORE(kTokComma)) {
    int y = uRexp();
    uCHKrp();
    return uSTMT2(kAt2, x, y);
  }
  uCHKrp();
  return uSTMT1(kAt1, x);
}

int uRprint() {
  nxtsym();
  int head = uSYMB == kWFile ? uSTMT1(kPrintFile, uRxchan()) : uSTMT0(kWPrint);
  uIGNORE(kTokComma);
  if (uSYMB == kWUsing) {
    print_using();
    return head;
  }
  bool separated = true;
  while (!ends_part(uSYMB)) {
    if (uSYMB == kTokComma || uSYMB == kTokSemicolon) {
      uSTMT0(uSYMB == kTokComma ? kComma : kSemicolon);
      nxtsym();
      separated = true;
      continue;
    }
    // A position neither counts as an item nor resets separated, so in PRINT A @(5) B the implied
    // semicolon is still added before B.
    if (uSYMB == kTokAt) {
      uRpat();
      continue;
    }
    // Two items without a separator print as if ";" stood between them.
    if (!separated) uSTMT0(kSemicolon);
    separated = false;
    if (uSYMB == kWTab) {
      uRptab();
      continue;
    }
    int s = uRpstr();
    if (s >= 0) uSTMT1(kPrintString, s);
    else uSTMT1(kPrintNumber, uRexp());
  }
  uSTMT0(kEndPrint);
  return head;
}

int uRinput() {
  bool timed = uSYMB == kWTinput;
  nxtsym();
  if (uSYMB == kTokEnd) uSYNerr(kErrSyntax);
  int timeout = kNone;
  if (timed) {
    timeout = uRexp();
    uIGNORE(kTokComma);
  }
  bool file = uSYMB == kWFile;
  int channel = file ? uRxchan() : kNone;
  int head;
  if (timed && file) {
    head = uSTMT2(kTinputFile, timeout, channel);
  } else if (timed) {
    head = uSTMT1(kWTinput, timeout);
    // The trailing semicolon is looked for ahead of the items, so that its node stands before
    // theirs.
    if (ends_with_semicolon()) uSTMT0(kSemicolon);
  } else if (file) {
    head = uSTMT1(kInputFile, channel);
  } else {
    head = uSTMT0(kWInput);
  }
  if (!file) uSTMT0(kWPrint);
  uIGNORE(kTokComma);
  prompt_given = false;
  if (uSYMB == kWUsing) using_items();
  else basic_items();
  if (timed) uSTMT0(kTinputEnd);
  return head;
}

int uRread() {
  nxtsym();
  if (uSYMB != kWFile) return recognise_read_data();
  int head = uSTMT1(kReadFile, uRxchan());
  while (!ends_part(uSYMB)) {
    if (uIGNORE(kTokComma)) continue;
    if (uSYMB == kTokStrName) uSTMT1(kReadStr, uRsterm());
    else uSTMT1(kReadNum, uRsubn());
  }
  return head;
}

// Without FILE the head carries kNone as its channel. Each item is tried as a string term first
// and otherwise parsed as a numeric expression.
int uRwrite() {
  nxtsym();
  int channel = uSYMB == kWFile ? uRxchan() : kNone;
  int head = uSTMT1(kWriteHead, channel);
  while (!ends_part(uSYMB)) {
    if (uIGNORE(kTokComma)) continue;
    int s = uRpstr();
    if (s >= 0) uSTMT1(kWriteStr, s);
    else uSTMT1(kWriteNum, uRexp());
  }
  return head;
}

int uRposition() {
  nxtsym();
  if (uSYMB != kWFile) uSYNerr(kErrSyntax);
  // uRxchan would append a POSITION node of its own for the record, so the clause is parsed
  // directly.
  int channel, record;
  channel_and_record(&channel, &record);
  return uSTMT2(kWPosition, channel, record);
}

int uRblock() {
  nxtsym();
  if (uSYMB != kWRead && uSYMB != kWWrite) uSYNerr(kErrSyntax);
  bool read = uSYMB == kWRead;
  nxtsym();
  int channel = kNone, record = kNone;
  if (uSYMB == kWFile) channel_and_record(&channel, &record);
  uIGNORE(kTokComma);
  if (uSYMB == kTokNumName)
    return uSTMT3(read ? kBlockReadNum : kBlockWriteNum, channel, record, uRsubn());
  if (uSYMB == kTokStrName)
    return uSTMT3(read ? kBlockReadStr : kBlockWriteStr, channel, record, uRstvar());
  uSYNerr(kErrSyntax);
}
