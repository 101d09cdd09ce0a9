/*
 * Turns single statement operations into source text by appending to sm.line or rewriting the
 * register texts in sm. The operands have been listed into the registers by earlier operations, so
 * a case here mostly joins A, sA, N(i) and S(i) with the keyword. uSMAN2 is the entry: it picks
 * the case by opcode, hands groups of sub-operations to the helpers, and returns how many operand
 * bytes were used so that the walk can go on. Flags in sm carry what one operation must tell a
 * later one: let_mode how the next store is written, in_mode that an INPUT is open, and src_flag 2
 * that a "?" in the text stands where a result target belongs. Since cases test and append to the
 * end of sm.line, the operations must come in code order.
 */
#include "compiler/lister_statements.h"

#include <cstdio>

#include "base/syntax_error.h"
#include "compiler/lister_core.h"
#include "compiler/m47_statements.h"
#include "store/code_dump.h"
#include "store/line_table.h"
#include "store/opcodes.h"

namespace {

// These return references to the registers, not copies, so an assignment to A() changes the state
// seen by the next operation. The first argument is in A or sA, which is why N and S are used from
// index 2 up.
std::string& A() { return sm.areg; }
std::string& sA() { return sm.sstrA; }
std::string& N(int i) { return sm.narg[i]; }
std::string& S(int i) { return sm.sarg[i]; }

// Text of a 2-byte line number operand.
std::string line_text(int number) { return line_number_text(number); }

// Text of a node's line number.
std::string node_text(int node) { return node_number_text(node); }

// A 4-byte target: a node, or minus a line number.
std::string target_text(const unsigned char* p) {
  // The narrowing to 32 bits comes first so that the top bit becomes the sign: FF FF FF 9C gives
  // -100, listed as line number 100, while 00 00 00 07 is node 7.
  const int v = static_cast<int>(static_cast<uint32_t>(operand_value(p, 4)));
  return v >= 0 ? node_text(v) : line_text(-v);
}

// In the compact form a jump right after THEN (of IF or of ON ERR and ON
// IKEY) goes without the THEN, as in IF X GOTO 100.
void compact_jump_after_then() {
  // Has to run before the jump is appended, because it looks only at the end of the text. Erasing
  // the last 5 of the 6 matched characters keeps the blank in front of THEN: "IF X THEN " becomes
  // "IF X ", ready for "GOTO 100".
  std::string& l = sm.line;
  if (sm.compact && l.size() >= 6 && l.compare(l.size() - 6, 6, " THEN ") == 0) l.erase(l.size() - 5);
}

// Remembers the jump target whose remark may be appended to the statement. A negative node, as
// when the line number was not found, turns the remark off.
void note_target(int node) {
  sm.rem_lno = node;
  sm.add_rem = node >= 0;
}

// Peeks at the following operation without consuming it. Opcodes from 255 up take two bytes, the
// escape and a second code, and the second byte is read only when the first one is the escape.
bool next_is(const unsigned char* pc, int opcode) {
  if (opcode < 255) return pc[0] == opcode;
  return pc[0] == op::ESCAPE && pc[1] == op::esc(opcode);
}

// Items of PRINT and INPUT: after a USING clause the first item follows it
// directly and later ones take ","; inside an INPUT every item takes ",".
void print_item(const std::string& text, bool always_comma) {
  // PUSE has just written the clause with its own comma, so the first item adds none; stepping
  // down to 1 makes later items add theirs. With pu_flag 0 outside an INPUT nothing is added,
  // since PCOMMA and PSEMICO bring the separators as operations of their own.
  if (sm.pu_flag == 2) {
    sm.pu_flag = 1;
  } else if (sm.in_mode) {
    list_item("");
  } else if (sm.pu_flag == 1) {
    // uSMcomma drops the comma after a ";" or a blank; with always_comma set it is written
    // whatever the text ends in.
    if (always_comma) sm.line += ",";
    else uSMcomma();
  }
  sm.line += text;
}

// The USING clause of an INPUT, once, at the noted position.
void insert_input_using() {
  // call_once starts at -1, so the first call gets through and sets it to 0; further items of the
  // same INPUT then leave the text alone.
  if (sm.call_once == 0) return;
  sm.call_once = 0;
  std::string clause = "USING \"\"";
  // The clause needs one comma behind it. If the text at upos already begins with one it is
  // reused; otherwise, also when nothing follows yet, it is added: "INPUT A" with upos 6 becomes
  // INPUT USING "",A.
  if (sm.upos >= sm.line.size() || sm.line[sm.upos] != ',') clause += ",";
  // The position is held to the text length, because std::string::insert throws for a position
  // beyond the end.
  sm.line.insert(sm.upos < sm.line.size() ? sm.upos : sm.line.size(), clause);
}

// Builds the keyword and the bracketed channel from A, with N(2) as second part only when src_flag
// is 1: "READ FILE[1]" or "READ FILE[1,R]". No comma follows the bracket; callers that need one
// add it.
std::string channel_clause(const char* keyword) {
  std::string t = std::string(keyword) + "FILE[" + A();
  if (sm.src_flag == 1) t += "," + N(2);
  return t + "]";
}

// Operand bytes of an operation the texts leave out, from the code layout.
int skip_operands(int opcode, const unsigned char* pc) {
  // uUcode measures a whole operation, so the pointer goes back over the opcode, which takes two
  // bytes for escaped codes and one for the others.
  const unsigned char* ins = pc - (opcode >= 256 ? 2 : 1);
  int length = 0;
  uUcode(ins, &length, nullptr);
  const int head = opcode >= 256 ? 2 : 1;
  // The opcode bytes are taken off again, and a length that does not exceed them counts as no
  // operands, so the result is never negative.
  return length > head ? length - head : 0;
}

// The key statements share one operand order: record length N(2) or string S(3) first, then S(2),
// sA and A. Setting let_mode to -1 switches off the writing of LET for a store belonging to the
// statement.
void key_statement(const char* keyword, bool with_length) {
  sm.line += std::string(keyword) + " " + (with_length ? N(2) : S(3)) + "," + S(2) + "," + sA() +
             "," + A();
  sm.let_mode = -1;
}

// The in-line functions of the Calbrix escape (its sub-operations 79 to
// 85); its routines list from their kept text. Returns the operand bytes.
int uCLBXsman(const unsigned char* pc) {
  // Functions with a string result build their text in A and pass it to string_item, while IASC
  // and XOR are numeric and just stay in A. A sub-operation without a case adds no text, but its
  // byte is still counted.
  switch (pc[0]) {
    case 79: uSMf1("FCB$"); string_item(A()); break;
    case 80: uSMfs1("IASC"); break;
    case 81: uSMf1("ICHR$"); string_item(A()); break;
    case 82: uSMf2("ICHR$"); string_item(A()); break;
    case 83: uSMf1("T_ERM$"); string_item(A()); break;
    case 84: uSMf2("T_ERM$"); string_item(A()); break;
    case 85: uSMf2("XOR"); break;
    default: break;
  }
  return 1;
}

// The first byte selects the sub-operation, and the result counts that byte too: a variable load
// uses 2 bytes, a literal 1 plus whatever uSMfp_ln consumed.
int floating_point(const unsigned char* pc) {
  const int sub = pc[0];
  switch (sub) {
    // is_asc is left for a later SVAL, which adds no string item when it is set and src_flag is 1.
    case 1: A() = num_name(pc[1]); sm.is_asc = true; return 2;
    case subop::FP_REAL: return 1 + uSMfp_ln(pc + 1, A());
    case 53: print_item(A(), true); return 2;
    case 54:
      if (uBBFVAL) A() = "F_" + A();
      return 1;
    default: return 1 + fltpnt_subop_operands(pc);
  }
}

// The operand is a count byte followed by that many targets of equal size. Three 2-byte line
// numbers take 1 + 3 * 2 = 7 bytes, three 4-byte targets 1 + 3 * 4 = 13. The compact form drops
// THEN here directly, so compact_jump_after_then is not needed.
int on_targets(const unsigned char* pc, bool gosub, bool wide) {
  const int k = pc[0];
  sm.line += "ON " + A() + (sm.compact ? " " : " THEN ") + (gosub ? "GOSUB " : "GOTO ");
  const int size = wide ? 4 : 2;
  for (int i = 0; i < k; ++i) {
    if (i) sm.line += ",";
    const unsigned char* p = pc + 1 + i * size;
    sm.line += wide ? target_text(p) : line_text(static_cast<int>(operand_value(p, 2)));
  }
  return 1 + k * size;
}

// Operand form of CHAIN1, SWAP1 and RUNL: 2-byte number or 4-byte node.
int line_operand(int opcode, const unsigned char* pc, std::string* text) {
  // The opcode alone does not tell the width, so the line's record is passed along to decide it.
  // The width goes back to the caller, which returns it as its operand count.
  const int w = line_operand_width(opcode, pc, sm.record);
  const int v = static_cast<int>(operand_value(pc, w));
  *text = w == 2 ? line_text(v) : node_text(v);
  return w;
}

}  // namespace

// Builds the function text in A, although the value is a string, and returns a copy. The callers
// PSFN, WSFN and SFN print it, append it or move it to sA. A number without a case returns A as it
// was.
std::string uSMwpsfn(int n) {
  switch (n) {
    case 1: uSMf1("AERM$"); break;
    case 2: uSMf1("ERM$"); break;
    case 3: uSMf1("CHR$"); break;
    case 4: uSMf2("CHR$"); break;
    case 5: uSMfs1("CRM$"); break;
    case 6: uSMfs1("UCM$"); break;
    case 7: uSMf1("FILL$"); break;
    case 8: uSMf2("FILL$"); break;
    case 9: uSMfs1("TRUN$"); break;
    // The arguments sit in two different kinds of register, string A and numeric A, which neither
    // uSMfs1 nor uSMf2 combines, so the text is put together by hand.
    case 10: A() = "TRUN$(" + sA() + "," + A() + ")"; break;
    case kSfnIchr: uSMf1("ICHR$"); break;
    case kSfnIchr2: uSMf2("ICHR$"); break;
    case kSfnTerm: uSMf1("T_ERM$"); break;
    case kSfnTerm2: uSMf2("T_ERM$"); break;
    case kSfnFcb: uSMf1("FCB$"); break;
    case kSfnDate: A() = m47_date_listing(); break;
    default: break;
  }
  return A();
}

// Appends the operands behind "STMA n", which the caller has already written; that is why the
// pieces start with a comma. let_mode 3 makes the stores that follow list items instead of
// assignments, and a ",?" together with src_flag 2 leaves the place of a result target open.
void uSMstma(int sub) {
  std::string& l = sm.line;
  switch (sub) {
    case 1: case 3: case 5: case 17: l += "," + A(); sm.let_mode = 3; break;
    case 2: case 4: l += "," + A() + "," + N(2); break;
    case 6: case 7: case 8: case 16: case 19: case 20: l += "," + A(); break;
    case 9: case 10: l += "," + A() + "," + S(2); break;
    case 11: l += "," + A(); sm.src_flag = 3; break;
    case 12: l += ",?" + A() + "," + N(2) + "," + N(3); sm.src_flag = 2; break;
    case 13: l += "," + sA() + "," + S(2); break;
    case 14: l += "," + S(2) + "," + A(); break;
    case 15: l += "," + sA() + "," + S(2); sm.src_flag = 3; break;
    default: break;
  }
}

// Works like uSMstma for STMB. Only sub-operations 12 to 14 have text here: 12 ends in an open
// comma with src_flag 3, the other two keep a "?" in the middle of their operands.
void uSMstmb(int sub) {
  std::string& l = sm.line;
  switch (sub) {
    case 12: l += ","; sm.src_flag = 3; break;
    case 13: l += "," + A() + ",?" + N(2) + "," + sA(); sm.src_flag = 2; break;
    case 14: l += "," + A() + ",?" + N(2); sm.src_flag = 2; break;
    default: break;
  }
}

// The caller has written "STMC n,?" already, so src_flag becomes 2 for any sub-operation, even one
// without a case, and the pieces start without a comma. Sub-operation 2 with N(2) "X" and A "Y"
// gives "STMC 2,?X,Y".
void uSMstmc(int sub) {
  std::string& l = sm.line;
  sm.src_flag = 2;
  switch (sub) {
    case 0: case 20: case 52: l += S(2) + "," + A(); break;
    case 1: case 6: case 7: case 8: case 9: case 17: case 22: case 35: l += sA(); break;
    case 2: case 3: l += N(2) + "," + A(); break;
    case 4: l += S(2) + "," + N(2); break;
    case 21: case 25: case 46: case 47: l += sA() + "," + S(2); break;
    case 33: case 51: l += S(2) + "," + S(3); break;
    case 36: l += A(); break;
    case 39: case 40: case 41: case 42: case 44: l += S(2) + "," + N(4) + "," + N(2); break;
    case 45: l += S(2) + "," + A() + "," + S(3); break;
    default: break;
  }
}

// The STME counterpart of uSMstmc, under the same rule: the caller's ",?" stands before these
// operands, and src_flag 2 is set for any sub-operation.
void uSMstme(int sub) {
  std::string& l = sm.line;
  sm.src_flag = 2;
  switch (sub) {
    case 0:
      l += N(3) + "," + A() + "," + S(2) + "," + S(3);
      // Set for sub-operation 0 alone, whose text differs from the others by taking four operands.
      sm.stme0 = true;
      break;
    case 1: case 3: case 17: case 18: case 25: l += sA(); break;
    case 4: case 6: case 7: case 9: case 11: case 16: case 19: case 20: case 21:
      l += sA() + "," + S(2);
      break;
    case 5: case 10: case 27: l += S(2) + "," + A(); break;
    case 8: l += S(2) + "," + A() + "," + sA(); break;
    case 22: l += sA() + "," + S(2) + "," + S(3); break;
    case 23: l += sA() + "," + A(); break;
    case 24: case 26: l += A(); break;
    default: break;
  }
}

// Subscript operations. Some rewrite A into an element, others append to the statement or pass the
// element on as a store or a DIM item. The subscripts must already be in the registers as text.
void uSMasub(int sub, int var) {
  switch (sub) {
    case 0: A() = num_name(var) + "[" + A() + "]"; break;
    // Joins two subscripts in A, B first. With B "I" and A "J" this gives "I,J", which a following
    // sub-operation 0 wraps as an element with both subscripts, such as "X[I,J]".
    case 2: case 3: case 4: A() = sm.breg + "," + A(); break;
    case 91: case 92: sm.line += "," + num_name(var) + "[" + A() + "]"; break;
    case 100: element_store(num_name(var) + "[" + A() + "]"); break;
    case 103: case 104: {
      // The bracket stays open until the optional fourth value is in, so 103 and 104 differ only
      // by N(4).
      std::string item = num_name(var) + "[" + A() + "," + N(2) + "," + N(3);
      if (sub == 104) item += "," + N(4);
      dim_item(item + "]");
      break;
    }
    default: break;
  }
}

// The operands are a flag byte, nonzero for LISTH, and two line operands of one shared width. A
// first operand of 0 means no lower bound.
int uSMList(int opcode, const unsigned char* pc) {
  const int w = line_operand_width(opcode, pc, sm.record);
  sm.line += pc[0] ? "LISTH " : "LIST ";
  const long first = static_cast<int32_t>(operand_value(pc + 1, w));
  const long last = static_cast<int32_t>(operand_value(pc + 1 + w, w));
  if (first == 0 && w == 4 && last != kNoLineLow) {
    // From the first line up to a given one.
    sm.line += "TO " + node_text(static_cast<int>(last));
  } else if (first != 0) {
    // The 2-byte form holds plain line numbers and writes both: 10 and 90 give "00010,00090", or
    // "10,90" in the compact form.
    if (w == 2) {
      char buf[32];
      std::snprintf(buf, sizeof buf, sm.compact ? "%u,%u" : "%05u,%05u", static_cast<unsigned>(first),
                    static_cast<unsigned>(last));
      sm.line += buf;
    } else {
      // The comma is written even when no last line is given, so an open range keeps its form, as
      // in "LIST 00010,".
      sm.line += node_text(static_cast<int>(first)) + ",";
      if (last != kNoLineLow) sm.line += node_text(static_cast<int>(last));
    }
  }
  if (opcode == op::LIST1) sm.line += " " + sA();
  // The flag byte and both operands: 5 bytes with 2-byte line numbers, 9 with 4-byte nodes.
  return 1 + 2 * w;
}

// The count returned must match the code layout exactly, also for operations that add no text;
// otherwise the next operand byte would be taken for an operation.
int uSMAN2(int opcode, const unsigned char* pc) {
  std::string& l = sm.line;
  switch (opcode) {
    // Control flow and blocks.
    case op::LBEG: l.clear(); uSMinit(); return 0;
    case op::ELSE:
      // Closes the statement before ELSE: an INPUT loses its trailing comma, then gets the ";"
      // that PSEMICO only noted. So "INPUT A," with psemico set ends as "INPUT A; ELSE ".
      if (sm.in_mode && !l.empty() && l.back() == ',') l.pop_back();
      if (sm.psemico || sm.in_semico) l += ";";
      while (!l.empty() && l.back() == ' ') l.pop_back();
      l += " ELSE ";
      // The reset comes last because it clears the flags tested just above; the statement after
      // ELSE starts with fresh state.
      uSMinit();
      return 0;
    case op::B_IF:
      // A block IF that a statement of its line follows was ended by a "\"
      // without THEN: a THEN would split the line and close the block at
      // its end.
      l += "IF " + A() + (sm.continued ? "" : " THEN ");
      // The IF line keeps the current indentation and only what follows moves in. The closing
      // statement sets 2, which moves itself back out.
      sm.imove = 1;
      return 0;
    case op::B_ELSE:
      // A statement that follows in the same node is parted from it by a blank.
      l += next_is(pc, op::LEND) ? "ELSE" : "ELSE ";
      // ELSE stands level with its IF: it moves out before being written and the block after it
      // moves in again.
      sm.imove = 3;
      return 0;
    case op::B_ENDIF: l += "END IF"; sm.imove = 2; return 0;
    case op::FOR: case op::FORX: {
      const bool wide = opcode == op::FORX;
      // The X form of an operation differs from the plain one only in the width of the variable
      // number, two bytes instead of one; the count returned below follows it.
      const int var = static_cast<int>(operand_value(pc, wide ? 2 : 1));
      l += "FOR " + num_name(var) + "=" + A() + " TO " + N(2);
      // A step of 1 is left out by comparing texts, so only the exact text "1" or an empty
      // register drops it; "2" gives " STEP 2".
      if (!N(3).empty() && N(3) != "1") l += " STEP " + N(3);
      sm.imove = 1;
      return wide ? 2 : 1;
    }
    case op::BRACKETS: A() = "(" + A() + ")"; return 0;
    case op::NEXT: case op::NEXTX: {
      const bool wide = opcode == op::NEXTX;
      l += "NEXT " + num_name(static_cast<int>(operand_value(pc, wide ? 2 : 1)));
      sm.imove = 2;
      return wide ? 2 : 1;
    }
    // The operand byte has no part in the text but is counted all the same.
    case op::IF: l += "IF " + A() + " THEN "; return 1;
    case op::GOTO: case op::GOSUB: {
      const int n = static_cast<int>(operand_value(pc, 2));
      compact_jump_after_then();
      l += std::string(opcode == op::GOTO ? "GOTO " : "GOSUB ") + line_text(n);
      // The operand is a line number here, so the node for the remark has to be looked up; the
      // text itself is written from the number and does not depend on the lookup.
      note_target(uLTfind_any_lineno(n, nullptr));
      return 2;
    }
    case op::GOTOQRT: case op::GOSUBQRT: case op::GOTOQRT2: case op::GOSUBQRT2: {
      // Both widths hold a node, not a line number, so the 2-byte form must not be read like the
      // operand of a plain GOTO.
      const bool wide = opcode == op::GOTOQRT || opcode == op::GOSUBQRT;
      const int node = static_cast<int>(operand_value(pc, wide ? 4 : 2));
      const bool go = opcode == op::GOTOQRT || opcode == op::GOTOQRT2;
      compact_jump_after_then();
      l += std::string(go ? "GOTO " : "GOSUB ") + node_text(node);
      note_target(node);
      return wide ? 4 : 2;
    }
    case op::RETURN: l += "RETURN"; return 0;
    case op::ONGOTO: return on_targets(pc, false, false);
    case op::ONGOSUB: return on_targets(pc, true, false);
    case op::ONGOTOQRT: return on_targets(pc, false, true);
    case op::ONGOSUBQRT: return on_targets(pc, true, true);
    case op::END: l += "END"; return 0;
    case op::STOP: l += "STOP"; return 0;
    case op::BYE: l += "BYE"; return 0;
    case op::ERR: l += "ON ERR THEN "; return 0;
    case op::IKEY: l += "ON IKEY THEN "; return 0;
    case op::ERRINT: l += "ON ERR THEN INT "; return 0;
    case op::IKEYINT: l += "ON IKEY THEN INT "; return 0;
    case op::DEF: {
      // The operand is the function letter's byte followed by the 2-byte number of the parameter.
      // The parameter is kept in dum_var so that LDUM can name it while the body is listed. A
      // letter byte of 2 gives "FNC".
      sm.dum_var = static_cast<int>(operand_value(pc + 1, 2));
      l += "DEF FN" + std::string(1, static_cast<char>('A' + pc[0] % 26)) + "(" +
           num_name(sm.dum_var) + ")=";
      return 3;
    }
    case op::FN:
      A() = "FN" + std::string(1, static_cast<char>('A' + pc[0] % 26)) + "(" + A() + ")";
      return 1;
    // DEF left the text ending in ")=", so the finished body expression in A completes it, as in
    // "DEF FNA(X)=X+1".
    case op::FRTN: l += A(); return 0;
    case op::LDUM: A() = num_name(sm.dum_var); return 0;

    // PRINT and INPUT.
    case op::OUTTTY:
      // Within an INPUT this operation only introduces the prompt, so no PRINT keyword may appear.
      if (sm.in_mode) return 0;
      // The comma after the keyword is skipped when read: a first comma item
      // is written behind one.
      l += next_is(pc, op::PCOMMA) ? "PRINT ," : "PRINT ";
      return 0;
    case op::PRINT:
      l += channel_clause("PRINT ");
      // The comma parts the channel from the first item. It is left out before a ";" and when no
      // item follows.
      if (!next_is(pc, op::PSEMICO) && !next_is(pc, op::PEND)) l += ",";
      return 0;
    case op::PSEMICO:
      // Within an INPUT the semicolon is only noted, since its place is at the end of the
      // statement; the ELSE case writes it from psemico.
      if (sm.in_mode) sm.psemico = true;
      else l += ";";
      return 0;
    case op::PCOMMA: l += ","; return 0;
    case op::PSTR: print_item(sA(), false); return 0;
    case op::PEXP: print_item(A(), true); return 0;
    case op::PAT1: print_item("@(" + A() + ")", false); return 0;
    case op::PAT2: print_item("@(" + A() + "," + N(2) + ")", false); return 0;
    case op::PTAB: print_item("TAB(" + A() + ")", false); return 0;
    case op::PUSE:
      // The clause brings its own comma, and pu_flag 2 tells print_item not to add another before
      // the first item.
      l += (sm.compact ? "USING " : " USING ") + sA() + ",";
      sm.pu_flag = 2;
      return 0;
    case op::PSFN: print_item(uSMwpsfn(pc[0]), false); return 1;
    case op::INTTY: {
      if (!sm.tinput && next_is(pc, op::OUTTTY) &&
          (next_is(pc + 1, op::LEND) || next_is(pc + 1, op::ELSE) || next_is(pc + 1, op::SRC))) {
        // An INPUT without prompt or item keeps the comma that made it one.
        l += "INPUT ,";
        // Also consumes the OUTTTY byte. Since in_mode is not set on this path, that operation
        // would otherwise add a PRINT to the text.
        return 1;
      }
      sm.in_mode = true;
      int used = 0;
      if (sm.tinput) {
        sm.tinput = false;
        // TINPUT has already written the keyword and its comma, so a ";" operation right behind is
        // passed over without text.
        if (next_is(pc, op::PSEMICO)) used = 1;
      } else {
        l += "INPUT ";
      }
      // Marks the place just behind the keyword, where insert_input_using puts the clause even if
      // items have been appended by then.
      sm.upos = l.size();
      return used;
    }
    case op::INPUT:
      sm.in_mode = true;
      // After a TINPUT the keyword is already in the text, so only the channel is added, as in
      // "TINPUT 5,FILE[1],". The flag is cleared so that the next INPUT writes its keyword again.
      l += channel_clause(sm.tinput ? "" : "INPUT ") + ",";
      sm.tinput = false;
      sm.upos = l.size();
      return 0;
    case op::PROMPT:
      // The default prompt with nothing behind it: an INPUT USING without
      // items, whose format is not kept; without its USING it would read
      // as an INPUT without operands.
      if (sm.in_mode && (next_is(pc, op::LEND) || next_is(pc, op::ELSE) || next_is(pc, op::SRC) ||
                         next_is(pc, op::TIEND)))
        insert_input_using();
      return 0;
    case op::IVAR: sm.let_mode = 3; return 0;
    case op::IVARU: sm.let_mode = 3; insert_input_using(); return 0;
    case op::ISTR: list_item(sA()); return 0;
    // The item is written first, yet the clause ends up in front of it, because it is inserted at
    // upos and not appended.
    case op::ISUSE: list_item(sA()); insert_input_using(); return 0;
    case op::ISUSE1: list_item(sA()); return 0;
    // Writes only the start of the statement; tinput makes the INTTY or INPUT operation that
    // follows continue this text without a keyword of its own.
    case op::TINPUT: l += "TINPUT " + A() + ","; sm.tinput = true; return 0;

    // Files, records and keys.
    case op::OPEN: case op::OPENE:
      l += std::string("OPEN ") + (opcode == op::OPENE ? "?" : "") + "FILE[" + N(2) + "," + N(3) + "]," + sA();
      if (opcode == op::OPENE) sm.src_flag = 2;
      return 0;
    case op::CLOSE: l += "CLOSE"; return 0;
    case op::CLOSE1: l += "CLOSE FILE[" + A() + "]"; return 0;
    case op::RFILE: l += channel_clause("READ "); return 0;
    case op::WFILE: l += channel_clause("WRITE "); return 0;
    case op::RVAR4: case op::RVAR2: case op::RVAR6: case op::RVAR8: sm.let_mode = 3; return 0;
    case op::RSTR: case op::WSTR: l += "," + sA(); return 0;
    case op::WVAR4: case op::WVAR2: case op::WVAR6: case op::WVAR8: case op::WVARX: l += "," + A(); return 0;
    case op::POSF:
      // With src_flag 1 nothing is written, because channel_clause then puts N(2) inside the
      // brackets of the READ or WRITE itself.
      if (sm.src_flag != 1) l += "POSITION FILE[" + A() + "," + N(2) + "]";
      return 0;
    case op::BREADS: l += "BLOCK READ " + sA(); return 0;
    case op::BWRITS: l += "BLOCK WRITE " + sA(); return 0;
    case op::BREADSF: case op::BWRITESF:
      l += std::string(opcode == op::BREADSF ? "BLOCK READ FILE[" : "BLOCK WRITE FILE[") + A() + "," + N(2) +
           "]," + S(2);
      return 0;
    case op::BREADA: case op::BWRITEA: case op::BREADAX: case op::BWRITEAX: {
      // Relies on the opcode numbering: among these four codes the X forms must be numbered above
      // the plain ones.
      const bool wide = opcode >= op::BREADAX;
      l += std::string(opcode == op::BREADA || opcode == op::BREADAX ? "BLOCK READ " : "BLOCK WRITE ") +
           num_name(static_cast<int>(operand_value(pc, wide ? 2 : 1)));
      return wide ? 2 : 1;
    }
    case op::BREADAF: case op::BWRITEAF: case op::BREADAXF: case op::BWRITEAXF: {
      // The same dependence on numbering as in the case above, here for the forms with a channel.
      const bool wide = opcode >= op::BREADAXF;
      l += std::string(opcode == op::BREADAF || opcode == op::BREADAXF ? "BLOCK READ FILE[" : "BLOCK WRITE FILE[") +
           A() + "," + N(2) + "]," + num_name(static_cast<int>(operand_value(pc, wide ? 2 : 1)));
      return wide ? 2 : 1;
    }
    case op::KADD: key_statement("KADD", false); return 0;
    case op::KDEL: key_statement("KDEL", false); return 0;
    case op::KFIND: key_statement("KFIND", false); return 0;
    case op::KNEXT: key_statement("KNEXT", false); return 0;
    case op::KADDL: key_statement("KADD", true); return 0;
    case op::KDELL: key_statement("KDEL", true); return 0;
    case op::KFINDL: key_statement("KFIND", true); return 0;
    case op::KNEXTL: key_statement("KNEXT", true); return 0;
    case op::KPREV: key_statement("KPREV", false); return 0;
    case op::KPREVL: key_statement("KPREV", true); return 0;
    case op::GETREC: l += "GETREC " + A(); sm.let_mode = 3; return 0;
    case op::DELREC: l += "DELREC " + A() + "," + N(2); return 0;
    case op::LOCK: case op::LOCKT:
      l += "LOCK " + A() + "," + S(2) + "," + N(2) + "," + N(3);
      // Only the forms with a fourth operand turn off the writing of LET; the others leave
      // let_mode as it is.
      if (opcode == op::LOCKT) { l += "," + N(4); sm.let_mode = -1; }
      return 0;
    case op::LOCKL: case op::LOCKLT:
      l += "LOCK " + A() + "," + N(2) + "," + N(3);
      if (opcode == op::LOCKLT) { l += "," + N(4); sm.let_mode = -1; }
      return 0;
    case op::UNLOCK: l += "UNLOCK " + A(); return 0;
    case op::UNLKALL: l += "UNLOCK"; return 0;
    case op::LREAD: case op::LWRITE:
      l += std::string(opcode == op::LREAD ? "LREAD FILE[" : "LWRITE FILE[") + A() + "," + N(2) + "]," + S(2);
      return 0;
    case op::LOPEN: case op::LOPE: {
      l += std::string("LOPEN ") + (opcode == op::LOPE ? "?" : "") + "FILE[" + N(2) + "," + S(2);
      // A third value of "0" is left out as the default; the comparison is on the text, so an
      // expression that merely evaluates to 0 is still written.
      if (N(3) != "0") l += "," + N(3);
      l += "]," + sA();
      if (opcode == op::LOPE) sm.src_flag = 2;
      return 0;
    }
    case op::LOPEN1: case op::LOP1E: {
      l += std::string("LOPEN ") + (opcode == op::LOP1E ? "?" : "") + "FILE[" + A() + "," + N(2);
      if (N(3) != "0") l += "," + N(3);
      // The tail comes from LOPRE, which has to be walked before this operation.
      l += "]," + S(2) + sm.lopre_str;
      if (opcode == op::LOP1E) sm.src_flag = 2;
      return 0;
    }
    case op::LOPRE:
      // Nothing goes into the statement yet, because these operands belong behind the file name
      // that LOPEN1 or LOP1E writes later.
      sm.lopre_str = "," + S(2) + "," + A();
      if (N(2) != "0") sm.lopre_str += "," + N(2);
      if (N(3) != "0") sm.lopre_str += "," + N(3);
      return 0;
    case op::DELAY: l += "DELAY " + A(); return 0;
    case op::DIR: l += "DIR"; return 0;
    case op::DIR1: l += "DIR " + sA(); return 0;
    case op::DELETE: l += "DELETE " + sA(); return 0;
    case op::DELETE1: l += "DELETE ?" + sA(); sm.src_flag = 2; return 0;
    case op::RENAME: l += "RENAME " + sA() + "," + S(2); return 0;
    case op::RENAME1: l += "RENAME ?" + sA() + "," + S(2); sm.src_flag = 2; return 0;

    // Program, data and string statements.
    case op::READ:
      // Each item of a READ list is an operation of its own, so rd_flag lets only the first one
      // write the keyword. READ and READS share it, which keeps mixed numeric and string lists in
      // one statement.
      if (!sm.rd_flag) l += "READ ";
      sm.rd_flag = true;
      sm.let_mode = 3;
      return 0;
    case op::READS:
      if (!sm.rd_flag) l += "READ ";
      sm.rd_flag = true;
      list_item(sA());
      return 0;
    case op::RESTORE: l += "RESTORE "; return 0;
    case op::RESTORE1: {
      const int w = line_operand_width(opcode, pc, nullptr);
      const int v = static_cast<int>(operand_value(pc, w));
      if (w == 2) {
        int node = uLTfind_any_lineno(v, nullptr);
        if (node < 0) {
          // An old-form target without a line gets an empty node as its remark target.
          node = uLTadd(v);
          if (node < 0) uSYNerr(kErrLineTableFull);
        }
        // The text is made from the number, not from the node, so it comes out the same whether
        // the line was found or has just been added.
        l += "RESTORE " + line_text(v);
        note_target(node);
      } else {
        l += "RESTORE " + node_text(v);
        note_target(v);
      }
      return w;
    }
    case op::DATA: case op::DATAM: case op::DATAS: {
      l += l.empty() ? "DATA " : ",";
      // The first byte is the length of the constant. Bytes 2, 1, 44 mean two bytes with the value
      // 1 * 256 + 44 = 300, listed as "300" by DATA and "-300" by DATAM; the sign is in the opcode
      // because the value is unsigned.
      const int n = pc[0];
      if (opcode == op::DATAS) l += uSMslit(pc + 1, n);
      else l += std::string(opcode == op::DATAM ? "-" : "") + std::to_string(operand_value(pc + 1, n));
      return 1 + n;
    }
    case op::RFORM:
      // The text is counted, not zero-terminated, so its length is taken from the byte in front of
      // it.
      l += "RFORM " + std::string(reinterpret_cast<const char*>(pc + 1), pc[0]);
      return 1 + pc[0];
    // Puts a line number where a string argument is expected, so the statement that later writes
    // S(2) shows the line in its place.
    case op::RFSLIT: S(2) = line_text(static_cast<int>(operand_value(pc, 2))); return 2;
    case op::RFSLITQRT: S(2) = node_text(static_cast<int>(operand_value(pc, 4))); return 4;
    case op::PACK: l += "PACK " + S(2) + "," + sA(); return 0;
    case op::UNPACK: l += "UNPACK " + S(2) + "," + sA(); return 0;
    case op::PKSTR: case op::UNPKSTR: l += "," + sA(); return 0;
    case op::PKEXP: l += "," + A(); return 0;
    case op::UNPKVAR: case op::PKVAR: l += "," + num_name(pc[0]); return 1;
    case op::PKVARX: case op::UNPKVARX: l += "," + num_name(static_cast<int>(operand_value(pc, 2))); return 2;
    case op::PKAR: case op::UNPKAR: case op::PKARX: case op::UNPKARX: {
      const bool wide = opcode == op::PKARX || opcode == op::UNPKARX;
      const int var = static_cast<int>(operand_value(pc, wide ? 2 : 1));
      // Here A is the first subscript and B the second. sub1 marks an element with one subscript,
      // which leaves B out, and it is cleared afterwards so that it holds for one element only.
      l += "," + num_name(var) + "[" + A() + (sm.sub1 ? std::string() : "," + sm.breg) + "]";
      sm.sub1 = false;
      return wide ? 2 : 1;
    }
    case op::EXTRACT: l += "EXTRACT " + S(2) + "," + S(3) + "," + S(4) + "," + A(); sm.let_mode = -1; return 0;
    case op::SCANU: case op::SCANW:
      l += std::string(opcode == op::SCANU ? "SCANUNTIL ?" : "SCANWHILE ?") + S(2) + "," + S(3) + "," + A();
      sm.src_flag = 2;
      return 0;
    case op::STRPOS: l += "STRPOS ?" + S(2) + "," + S(3) + "," + A() + "," + N(2); sm.src_flag = 2; return 0;
    case op::VALUE: l += "VALUE ?" + sA(); sm.src_flag = 2; sm.not_let = true; return 0;
    case op::QLOAD: l += "QLOAD " + S(2) + "," + A(); return 0;
    case op::QSTORE: l += "QSTORE ?" + sA(); sm.src_flag = 2; return 0;
    case op::QADD: case op::QSUB:
      l += std::string(opcode == op::QADD ? "QADD " : "QSUB ") + sA() + "," + S(2) + "," + S(3);
      return 0;
    case op::QMUL: l += "QMUL " + S(2) + "," + N(2) + "," + A(); return 0;
    case op::QDIV: case op::QDIV1: l += "QDIV ?" + S(2) + "," + A(); sm.src_flag = 2; sm.not_let = true; return 0;
    case op::CHAIN: l += "CHAIN " + sA(); return 0;
    case op::SWAP: l += "SWAP " + sA(); return 0;
    case op::CHAIN1: case op::SWAP1: {
      std::string target;
      const int w = line_operand(opcode, pc, &target);
      // The target is fetched before anything is appended, as its width is also the count to
      // return.
      l += std::string(opcode == op::CHAIN1 ? "CHAIN " : "SWAP ") + sA() + " THEN GOTO " + target;
      return w;
    }
    case op::SWAP2: l += "SWAP " + sA() + " THEN CON"; return 0;
    case op::CHAIN2: l += "CHAIN " + sA() + " THEN CON"; return 0;
    case op::ENTER: l += "ENTER " + sA(); return 0;
    case op::NEW: l += "NEW"; return 0;
    case op::CON: l += "CON"; return 0;
    case op::LIST: case op::LIST1: return uSMList(opcode, pc);
    case op::LDPRG: l += "LOAD " + sA(); return 0;
    case op::REPLACE: l += "REPLACE"; return 0;
    case op::REPLACE1: l += "REPLACE " + sA(); return 0;
    case op::SAVEV: l += "SAVEV " + sA(); return 0;
    case op::REPLACEV: l += "REPLACEV"; return 0;
    case op::REPLACEV1: l += "REPLACEV " + sA(); return 0;
    case op::RUN: l += "RUN "; return 0;
    case op::RUNL: {
      std::string target;
      const int w = line_operand(opcode, pc, &target);
      l += "RUN " + target;
      return w;
    }
    case op::RUNF: l += "RUN " + sA(); return 0;
    case op::SAVE: l += "SAVE " + sA(); return 0;
    case op::SAVE1: l += "SAVE"; return 0;
    case op::SAVEV1: l += "SAVEV"; return 0;
    case op::ERASE:
      l += "ERASE " + line_text(static_cast<int>(operand_value(pc, 2))) + "," +
           line_text(static_cast<int>(operand_value(pc + 2, 2)));
      return 4;
    // The two 4-byte targets are decoded separately, so one may be a node and the other a line
    // number.
    case op::ERASEQRT: l += "ERASE " + target_text(pc) + "," + target_text(pc + 4); return 8;
    case op::RANDOM: l += "RANDOMIZE"; return 0;
    // The number goes in first because uSMstma only appends operands behind it.
    case op::STMA: l += "STMA " + std::to_string(pc[0]); uSMstma(pc[0]); sm.not_let = true; return 1;
    case op::STMB: l += "STMB " + std::to_string(pc[0]); uSMstmb(pc[0]); return 1;
    case op::STMC: l += "STMC " + std::to_string(pc[0]) + ",?"; uSMstmc(pc[0]); return 1;
    case op::STME: l += "STME " + std::to_string(pc[0]) + ",?"; uSMstme(pc[0]); return 1;
    case op::SELEM:
      // Selectors pile up here until a string operand takes them. Byte 1 parts them, so a comma
      // within one selector is not mistaken for the break between two.
      if (!sm.selem.empty()) sm.selem += '\1';
      sm.selem += A();
      return 0;
    // These operations have no source text of their own; only their variable operand is passed
    // over.
    case op::INIT: case op::CHECK: return 1;
    case op::INITX: case op::CHECKX: return 2;
    case op::ASUB: uSMasub(pc[0], static_cast<int>(operand_value(pc + 1, 2))); return 3;

    // Functions.
    case op::EOF_: uSMf1("EOF"); return 0;
    case op::GPOS: uSMf1("GPOS"); return 0;
    case op::SQR: uSMf1("SQR"); return 0;
    case op::SYS: uSMf1("SYS"); return 0;
    case op::RND: uSMf1("RND"); return 0;
    case op::INT: uSMf1("INT"); return 0;
    case op::POS: A() = "POS(" + sA() + "," + sm.sstrB + "," + A() + ")"; return 0;
    case op::VAL:
      A() = "VAL(" + sA() + ")";
      // Looks ahead to see where the value goes. Before a store or a check src_flag becomes 4,
      // before an ASAVE 5, and the old flag is kept in src_before_val for the return. In any other
      // place VAL is an ordinary numeric text and the flag stays.
      if (next_is(pc, op::STORE) || next_is(pc, op::STOREX) || next_is(pc, op::CHECK) ||
          next_is(pc, op::CHECKX)) {
        sm.src_before_val = sm.src_flag;
        sm.src_flag = 4;
      } else if (next_is(pc, op::ASAVE)) {
        sm.src_before_val = sm.src_flag;
        sm.src_flag = 5;
      }
      return 0;
    case op::SVAL:
      // Makes the numeric text in A an item of a string value, unless the load marked by is_asc
      // happened under src_flag 1.
      if (!(sm.src_flag == 1 && sm.is_asc)) string_item(A());
      return 0;
    // This and the string functions below build their text in A and hand it to string_item, which
    // joins it to the string value being listed. A is overwritten on the way, so an argument in it
    // is gone afterwards.
    case op::AERM: uSMf1("AERM$"); string_item(A()); return 0;
    case op::CHR: uSMf1("CHR$"); string_item(A()); return 0;
    case op::ERM: uSMf1("ERM$"); string_item(A()); return 0;
    case op::FILL: uSMf1("FILL$"); string_item(A()); return 0;
    case op::CRM: uSMfs1("CRM$"); string_item(A()); return 0;
    case op::TRUN: uSMfs1("TRUN$"); string_item(A()); return 0;
    case op::UCM: uSMfs1("UCM$"); string_item(A()); return 0;
    case op::FILL2: uSMf2("FILL$"); string_item(A()); return 0;
    case op::CHR2: uSMf2("CHR$"); string_item(A()); return 0;
    // Passes the text on directly, so unlike its neighbours it leaves A as it was.
    case op::TRUN2: string_item("TRUN$(" + sA() + "," + A() + ")"); return 0;
    case op::WSFN: l += "," + uSMwpsfn(pc[0]); return 1;
    // The function reads sA as an argument before the result replaces it.
    case op::SFN: sA() = uSMwpsfn(pc[0]); return 1;
    case op::FLTPNT: return floating_point(pc);
    case op::M47: return uM47sman(pc);
    case op::CLBX: return uCLBXsman(pc);
    case op::DEBUG:
      if (pc[0] == subop::DBG_SIZE) l += "SIZE";
      if (pc[0] == subop::DBG_UNI) {
        const int a = static_cast<int32_t>(operand_value(pc + 1, 4));
        const int b = static_cast<int32_t>(operand_value(pc + 5, 4));
        l += "REM $UNI";
        // The full range, 0 to kNoLineLow, is the default and lists as "REM $UNI" alone. Equal
        // ends list as one line and anything else as a pair.
        if (!(a == 0 && b == kNoLineLow)) {
          l += " " + node_text(a);
          if (b != a) l += "," + node_text(b);
        }
      }
      return 1 + debug_subop_operands(pc);
    // Operations without a case leave no text, but their operands still have to be skipped by the
    // length the code layout gives.
    default: return skip_operands(opcode, pc);
  }
}
