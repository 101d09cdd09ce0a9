#include "compiler/lister_statements.h"

#include <cstdio>

#include "store/code_dump.h"
#include "store/line_table.h"
#include "compiler/lister_core.h"
#include "store/opcodes.h"
#include "base/syntax_error.h"

namespace {

std::string& A() { return sm.areg; }
std::string& sA() { return sm.sstrA; }
std::string& N(int i) { return sm.narg[i]; }
std::string& S(int i) { return sm.sarg[i]; }

// Text of a 2-byte line number operand.
std::string line_text(int number) { return uLineNoStr(number); }

// Text of a node's line number.
std::string node_text(int node) { return uNodeLineNoStr(node, "%05d"); }

// A 4-byte target: a node, or minus a line number.
std::string target_text(const unsigned char* p) {
  const int v = static_cast<int>(static_cast<uint32_t>(operand_value(p, 4)));
  return v >= 0 ? node_text(v) : line_text(-v);
}

void note_target(int node) {
  sm.rem_lno = node;
  sm.add_rem = node >= 0;
}

bool next_is(const unsigned char* pc, int opcode) {
  if (opcode < 255) return pc[0] == opcode;
  return pc[0] == op::ESCAPE && pc[1] == opcode - 256;
}

// Items of PRINT and INPUT: after a USING clause the first item follows it
// directly and later ones take ","; inside an INPUT every item takes ",".
void print_item(const std::string& text, bool always_comma) {
  if (sm.pu_flag == 2) {
    sm.pu_flag = 1;
  } else if (sm.in_mode) {
    list_item("");
  } else if (sm.pu_flag == 1) {
    if (always_comma) sm.line += ",";
    else uSMcomma();
  }
  sm.line += text;
}

// The USING clause of an INPUT, once, at the noted position.
void insert_input_using() {
  if (sm.call_once == 0) return;
  sm.call_once = 0;
  std::string clause = "USING \"\"";
  if (sm.upos >= sm.line.size() || sm.line[sm.upos] != ',') clause += ",";
  sm.line.insert(sm.upos < sm.line.size() ? sm.upos : sm.line.size(), clause);
}

std::string channel_clause(const char* keyword) {
  std::string t = std::string(keyword) + "FILE[" + A();
  if (sm.src_flag == 1) t += "," + N(2);
  return t + "]";
}

// Operand bytes of an operation the texts leave out, from the code layout.
int skip_operands(int opcode, const unsigned char* pc) {
  const unsigned char* ins = pc - (opcode >= 256 ? 2 : 1);
  int length = 0;
  uUcode(ins, &length, nullptr);
  const int head = opcode >= 256 ? 2 : 1;
  return length > head ? length - head : 0;
}

void key_statement(const char* keyword, bool with_length) {
  sm.line += std::string(keyword) + " " + (with_length ? N(2) : S(3)) + "," + S(2) + "," + sA() +
             "," + A();
  sm.let_mode = -1;
}

int floating_point(const unsigned char* pc) {
  const int sub = pc[0];
  switch (sub) {
    case 1: A() = num_name(pc[1]); sm.is_asc = true; return 2;
    case subop::FP_REAL: return 1 + uSMfp_ln(pc + 1, A());
    case 53: print_item(A(), true); return 2;
    case 54:
      if (uBBFVAL) A() = "F_" + A();
      return 1;
    default: return 1 + fltpnt_subop_operands(pc);
  }
}

int on_targets(const unsigned char* pc, bool gosub, bool wide) {
  const int k = pc[0];
  sm.line += "ON " + A() + (gosub ? " THEN GOSUB " : " THEN GOTO ");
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
  const int w = line_operand_width(opcode, pc, sm.record);
  const int v = static_cast<int>(operand_value(pc, w));
  *text = w == 2 ? line_text(v) : node_text(v);
  return w;
}

}  // namespace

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
    case 10: A() = "TRUN$(" + sA() + "," + A() + ")"; break;
    default: break;
  }
  return A();
}

void uSMstma(int sub) {
  std::string& l = sm.line;
  switch (sub) {
    case 1: case 3: case 5: case 17: l += "," + A(); sm.let_mode = 3; break;
    case 2: case 4: l += "," + A() + "," + N(2); break;
    case 6: case 7: case 8: case 16: case 19: l += "," + A(); break;
    case 9: case 10: l += "," + A() + "," + S(2); break;
    case 11: l += "," + A(); sm.src_flag = 3; break;
    case 12: l += ",?" + A() + "," + N(2) + "," + N(3); sm.src_flag = 2; break;
    case 13: l += "," + sA() + "," + S(2); break;
    case 14: l += "," + S(2) + "," + A(); break;
    case 15: l += "," + sA() + "," + S(2); sm.src_flag = 3; break;
    default: break;
  }
}

void uSMstmb(int sub) {
  std::string& l = sm.line;
  switch (sub) {
    case 12: l += ","; sm.src_flag = 3; break;
    case 13: l += "," + A() + ",?" + N(2) + "," + sA(); sm.src_flag = 2; break;
    case 14: l += "," + A() + ",?" + N(2); sm.src_flag = 2; break;
    default: break;
  }
}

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

void uSMstme(int sub) {
  std::string& l = sm.line;
  sm.src_flag = 2;
  switch (sub) {
    case 0:
      l += N(3) + "," + A() + "," + S(2) + "," + S(3);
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

void uSMasub(int sub, int var) {
  switch (sub) {
    case 0: A() = num_name(var) + "[" + A() + "]"; break;
    case 2: case 3: case 4: A() = sm.breg + "," + A(); break;
    case 91: case 92: sm.line += "," + num_name(var) + "[" + A() + "]"; break;
    case 100: element_store(num_name(var) + "[" + A() + "]"); break;
    case 103: case 104: {
      std::string item = num_name(var) + "[" + A() + "," + N(2) + "," + N(3);
      if (sub == 104) item += "," + N(4);
      dim_item(item + "]");
      break;
    }
    default: break;
  }
}

int uSMList(int opcode, const unsigned char* pc) {
  const int w = line_operand_width(opcode, pc, sm.record);
  sm.line += pc[0] ? "LISTH " : "LIST ";
  const long first = static_cast<int32_t>(operand_value(pc + 1, w));
  const long last = static_cast<int32_t>(operand_value(pc + 1 + w, w));
  if (first == 0 && w == 4 && last != kNoLineLow) {
    // From the first line up to a given one.
    sm.line += "TO " + node_text(static_cast<int>(last));
  } else if (first != 0) {
    if (w == 2) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%05u,%05u", static_cast<unsigned>(first),
                    static_cast<unsigned>(last));
      sm.line += buf;
    } else {
      sm.line += node_text(static_cast<int>(first)) + ",";
      if (last != kNoLineLow) sm.line += node_text(static_cast<int>(last));
    }
  }
  if (opcode == op::LIST1) sm.line += " " + sA();
  return 1 + 2 * w;
}

int uSMAN2(int opcode, const unsigned char* pc) {
  std::string& l = sm.line;
  switch (opcode) {
    // Control flow and blocks.
    case op::LBEG: l.clear(); uSMinit(); return 0;
    case op::ELSE:
      if (sm.in_mode && !l.empty() && l.back() == ',') l.pop_back();
      if (sm.psemico || sm.in_semico) l += ";";
      while (!l.empty() && l.back() == ' ') l.pop_back();
      l += " ELSE ";
      uSMinit();
      return 0;
    case op::B_IF: l += "IF " + A() + " THEN "; sm.imove = 1; return 0;
    case op::B_ELSE: l += "ELSE"; sm.imove = 3; return 0;
    case op::B_ENDIF: l += "END IF"; sm.imove = 2; return 0;
    case op::FOR: case op::FORX: {
      const bool wide = opcode == op::FORX;
      const int var = static_cast<int>(operand_value(pc, wide ? 2 : 1));
      l += "FOR " + num_name(var) + "=" + A() + " TO " + N(2);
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
    case op::IF: l += "IF " + A() + " THEN "; return 1;
    case op::GOTO: case op::GOSUB: {
      const int n = static_cast<int>(operand_value(pc, 2));
      l += std::string(opcode == op::GOTO ? "GOTO " : "GOSUB ") + line_text(n);
      note_target(uLTfind_any_lineno(n, nullptr));
      return 2;
    }
    case op::GOTOQRT: case op::GOSUBQRT: case op::GOTOQRT2: case op::GOSUBQRT2: {
      const bool wide = opcode == op::GOTOQRT || opcode == op::GOSUBQRT;
      const int node = static_cast<int>(operand_value(pc, wide ? 4 : 2));
      const bool go = opcode == op::GOTOQRT || opcode == op::GOTOQRT2;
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
      sm.dum_var = static_cast<int>(operand_value(pc + 1, 2));
      l += "DEF FN" + std::string(1, static_cast<char>('A' + pc[0] % 26)) + "(" +
           num_name(sm.dum_var) + ")=";
      return 3;
    }
    case op::FN:
      A() = "FN" + std::string(1, static_cast<char>('A' + pc[0] % 26)) + "(" + A() + ")";
      return 1;
    case op::FRTN: l += A(); return 0;
    case op::LDUM: A() = num_name(sm.dum_var); return 0;

    // PRINT and INPUT.
    case op::OUTTTY:
      if (!sm.in_mode) l += "PRINT ";
      return 0;
    case op::PRINT:
      l += channel_clause("PRINT ");
      if (!next_is(pc, op::PSEMICO) && !next_is(pc, op::PEND)) l += ",";
      return 0;
    case op::PSEMICO:
      if (sm.in_mode) sm.psemico = true;
      else l += ";";
      return 0;
    case op::PCOMMA: l += ","; return 0;
    case op::PSTR: print_item(sA(), false); return 0;
    case op::PEXP: print_item(A(), true); return 0;
    case op::PAT1: print_item("@(" + A() + ")", false); return 0;
    case op::PAT2: print_item("@(" + A() + "," + N(2) + ")", false); return 0;
    case op::PTAB: print_item("TAB(" + A() + ")", false); return 0;
    case op::PUSE: l += " USING " + sA() + ","; sm.pu_flag = 2; return 0;
    case op::PSFN: print_item(uSMwpsfn(pc[0]), false); return 1;
    case op::INTTY: {
      sm.in_mode = true;
      int used = 0;
      if (sm.tinput) {
        sm.tinput = false;
        if (next_is(pc, op::PSEMICO)) used = 1;
      } else {
        l += "INPUT ";
      }
      sm.upos = l.size();
      return used;
    }
    case op::INPUT:
      sm.in_mode = true;
      l += channel_clause(sm.tinput ? "" : "INPUT ") + ",";
      sm.tinput = false;
      sm.upos = l.size();
      return 0;
    case 291: sm.let_mode = 3; return 0;                            // IVAR
    case 292: sm.let_mode = 3; insert_input_using(); return 0;      // IVARU
    case 293: list_item(sA()); return 0;                            // ISTR
    case 294: list_item(sA()); insert_input_using(); return 0;      // ISUSE
    case 295: list_item(sA()); return 0;                            // ISUSE1
    case 370: l += "TINPUT " + A() + ","; sm.tinput = true; return 0;

    // Files, records and keys.
    case op::OPEN: case 296:
      l += std::string("OPEN ") + (opcode == 296 ? "?" : "") + "FILE[" + N(2) + "," + N(3) + "]," + sA();
      if (opcode == 296) sm.src_flag = 2;
      return 0;
    case op::CLOSE: l += "CLOSE"; return 0;
    case 410: l += "CLOSE FILE[" + A() + "]"; return 0;
    case op::RFILE: l += channel_clause("READ "); return 0;
    case op::WFILE: l += channel_clause("WRITE "); return 0;
    case 281: case 282: case 389: case 390: sm.let_mode = 3; return 0;
    case 283: case 286: l += "," + sA(); return 0;
    case 284: case 285: case 391: case 392: case 452: l += "," + A(); return 0;
    case 345:
      if (sm.src_flag != 1) l += "POSITION FILE[" + A() + "," + N(2) + "]";
      return 0;
    case 357: l += "BLOCK READ " + sA(); return 0;
    case 358: l += "BLOCK WRITE " + sA(); return 0;
    case 359: case 360:
      l += std::string(opcode == 359 ? "BLOCK READ FILE[" : "BLOCK WRITE FILE[") + A() + "," + N(2) +
           "]," + S(2);
      return 0;
    case 435: case 436: case 439: case 440: {
      const bool wide = opcode >= 439;
      l += std::string(opcode == 435 || opcode == 439 ? "BLOCK READ " : "BLOCK WRITE ") +
           num_name(static_cast<int>(operand_value(pc, wide ? 2 : 1)));
      return wide ? 2 : 1;
    }
    case 437: case 438: case 441: case 442: {
      const bool wide = opcode >= 441;
      l += std::string(opcode == 437 || opcode == 441 ? "BLOCK READ FILE[" : "BLOCK WRITE FILE[") +
           A() + "," + N(2) + "]," + num_name(static_cast<int>(operand_value(pc, wide ? 2 : 1)));
      return wide ? 2 : 1;
    }
    case 257: key_statement("KADD", false); return 0;
    case 258: key_statement("KDEL", false); return 0;
    case 259: key_statement("KFIND", false); return 0;
    case 260: key_statement("KNEXT", false); return 0;
    case 261: key_statement("KADD", true); return 0;
    case 262: key_statement("KDEL", true); return 0;
    case 263: key_statement("KFIND", true); return 0;
    case 264: key_statement("KNEXT", true); return 0;
    case 443: key_statement("KPREV", false); return 0;
    case 444: key_statement("KPREV", true); return 0;
    case op::GETREC: l += "GETREC " + A(); sm.let_mode = 3; return 0;
    case op::DELREC: l += "DELREC " + A() + "," + N(2); return 0;
    case 267: case 268:
      l += "LOCK " + A() + "," + S(2) + "," + N(2) + "," + N(3);
      if (opcode == 268) { l += "," + N(4); sm.let_mode = -1; }
      return 0;
    case 269: case 270:
      l += "LOCK " + A() + "," + N(2) + "," + N(3);
      if (opcode == 270) { l += "," + N(4); sm.let_mode = -1; }
      return 0;
    case 271: l += "UNLOCK " + A(); return 0;
    case 272: l += "UNLOCK"; return 0;
    case 273: case 274:
      l += std::string(opcode == 273 ? "LREAD FILE[" : "LWRITE FILE[") + A() + "," + N(2) + "]," + S(2);
      return 0;
    case 275: case 297: {
      l += std::string("LOPEN ") + (opcode == 297 ? "?" : "") + "FILE[" + N(2) + "," + S(2);
      if (N(3) != "0") l += "," + N(3);
      l += "]," + sA();
      if (opcode == 297) sm.src_flag = 2;
      return 0;
    }
    case 276: case 298: {
      l += std::string("LOPEN ") + (opcode == 298 ? "?" : "") + "FILE[" + A() + "," + N(2);
      if (N(3) != "0") l += "," + N(3);
      l += "]," + S(2) + sm.lopre_str;
      if (opcode == 298) sm.src_flag = 2;
      return 0;
    }
    case 388:
      sm.lopre_str = "," + S(2) + "," + A();
      if (N(2) != "0") sm.lopre_str += "," + N(2);
      if (N(3) != "0") sm.lopre_str += "," + N(3);
      return 0;
    case 346: l += "DELAY " + A(); return 0;
    case 366: l += "DIR"; return 0;
    case 404: l += "DIR " + sA(); return 0;
    case 347: l += "DELETE " + sA(); return 0;
    case 402: l += "DELETE ?" + sA(); sm.src_flag = 2; return 0;
    case 348: l += "RENAME " + sA() + "," + S(2); return 0;
    case 403: l += "RENAME ?" + sA() + "," + S(2); sm.src_flag = 2; return 0;

    // Program, data and string statements.
    case op::READ:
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
      const int n = pc[0];
      if (opcode == op::DATAS) l += uSMslit(pc + 1, n);
      else l += std::string(opcode == op::DATAM ? "-" : "") + std::to_string(operand_value(pc + 1, n));
      return 1 + n;
    }
    case op::RFORM:
      l += "RFORM " + std::string(reinterpret_cast<const char*>(pc + 1), pc[0]);
      return 1 + pc[0];
    case op::RFSLIT: S(2) = line_text(static_cast<int>(operand_value(pc, 2))); return 2;
    case op::RFSLITQRT: S(2) = node_text(static_cast<int>(operand_value(pc, 4))); return 4;
    case 299: l += "PACK " + S(2) + "," + sA(); return 0;
    case 300: l += "UNPACK " + S(2) + "," + sA(); return 0;
    case 301: case 303: l += "," + sA(); return 0;
    case 302: l += "," + A(); return 0;
    case 304: case 306: l += "," + num_name(pc[0]); return 1;
    case 308: case 396: l += "," + num_name(static_cast<int>(operand_value(pc, 2))); return 2;
    case 305: case 307: case 393: case 395: {
      const bool wide = opcode == 393 || opcode == 395;
      const int var = static_cast<int>(operand_value(pc, wide ? 2 : 1));
      l += "," + num_name(var) + "[" + A() + (sm.sub1 ? std::string() : "," + sm.breg) + "]";
      sm.sub1 = false;
      return wide ? 2 : 1;
    }
    case 361: l += "EXTRACT " + S(2) + "," + S(3) + "," + S(4) + "," + A(); sm.let_mode = -1; return 0;
    case 362: case 363:
      l += std::string(opcode == 362 ? "SCANUNTIL ?" : "SCANWHILE ?") + S(2) + "," + S(3) + "," + A();
      sm.src_flag = 2;
      return 0;
    case 364: l += "STRPOS ?" + S(2) + "," + S(3) + "," + A() + "," + N(2); sm.src_flag = 2; return 0;
    case 365: l += "VALUE ?" + sA(); sm.src_flag = 2; sm.not_let = true; return 0;
    case 322: l += "QLOAD " + S(2) + "," + A(); return 0;
    case 323: l += "QSTORE ?" + sA(); sm.src_flag = 2; return 0;
    case 324: case 325:
      l += std::string(opcode == 324 ? "QADD " : "QSUB ") + sA() + "," + S(2) + "," + S(3);
      return 0;
    case 326: l += "QMUL " + S(2) + "," + N(2) + "," + A(); return 0;
    case 327: case 433: l += "QDIV ?" + S(2) + "," + A(); sm.src_flag = 2; sm.not_let = true; return 0;
    case op::CHAIN: l += "CHAIN " + sA(); return 0;
    case op::SWAP: l += "SWAP " + sA(); return 0;
    case op::CHAIN1: case op::SWAP1: {
      std::string target;
      const int w = line_operand(opcode, pc, &target);
      l += std::string(opcode == op::CHAIN1 ? "CHAIN " : "SWAP ") + sA() + " THEN GOTO " + target;
      return w;
    }
    case 430: l += "SWAP " + sA() + " THEN CON"; return 0;
    case 431: l += "CHAIN " + sA() + " THEN CON"; return 0;
    case 409: l += "ENTER " + sA(); return 0;
    case 411: l += "NEW"; return 0;
    case 412: l += "CON"; return 0;
    case op::LIST: case op::LIST1: return uSMList(opcode, pc);
    case 415: l += "LOAD " + sA(); return 0;
    case 416: l += "REPLACE"; return 0;
    case 417: l += "REPLACE " + sA(); return 0;
    case 427: l += "SAVEV " + sA(); return 0;
    case 428: l += "REPLACEV"; return 0;
    case 429: l += "REPLACEV " + sA(); return 0;
    case 418: l += "RUN "; return 0;
    case op::RUNL: {
      std::string target;
      const int w = line_operand(opcode, pc, &target);
      l += "RUN " + target;
      return w;
    }
    case 420: l += "RUN " + sA(); return 0;
    case 421: l += "SAVE " + sA(); return 0;
    case 462: l += "SAVE"; return 0;
    case 463: l += "SAVEV"; return 0;
    case op::ERASE:
      l += "ERASE " + line_text(static_cast<int>(operand_value(pc, 2))) + "," +
           line_text(static_cast<int>(operand_value(pc + 2, 2)));
      return 4;
    case op::ERASEQRT: l += "ERASE " + target_text(pc) + "," + target_text(pc + 4); return 8;
    case 367: l += "RANDOMIZE"; return 0;
    case op::STMA: l += "STMA " + std::to_string(pc[0]); uSMstma(pc[0]); sm.not_let = true; return 1;
    case op::STMB: l += "STMB " + std::to_string(pc[0]); uSMstmb(pc[0]); return 1;
    case op::STMC: l += "STMC " + std::to_string(pc[0]) + ",?"; uSMstmc(pc[0]); return 1;
    case op::STME: l += "STME " + std::to_string(pc[0]) + ",?"; uSMstme(pc[0]); return 1;
    case 450:  // SELEM
      if (!sm.selem.empty()) sm.selem += '\1';
      sm.selem += A();
      return 0;
    case op::INIT: case op::CHECK: return 1;
    case op::INITX: case op::CHECKX: return 2;
    case op::ASUB: uSMasub(pc[0], static_cast<int>(operand_value(pc + 1, 2))); return 3;

    // Functions.
    case 339: uSMf1("EOF"); return 0;
    case 340: uSMf1("GPOS"); return 0;
    case 342: uSMf1("SQR"); return 0;
    case 343: uSMf1("SYS"); return 0;
    case 368: uSMf1("RND"); return 0;
    case 397: uSMf1("INT"); return 0;
    case 341: A() = "POS(" + sA() + "," + sm.sstrB + "," + A() + ")"; return 0;
    case 344:
      A() = "VAL(" + sA() + ")";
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
      if (!(sm.src_flag == 1 && sm.is_asc)) string_item(A());
      return 0;
    case 349: uSMf1("AERM$"); string_item(A()); return 0;
    case 350: uSMf1("CHR$"); string_item(A()); return 0;
    case 352: uSMf1("ERM$"); string_item(A()); return 0;
    case 353: uSMf1("FILL$"); string_item(A()); return 0;
    case 351: uSMfs1("CRM$"); string_item(A()); return 0;
    case 355: uSMfs1("TRUN$"); string_item(A()); return 0;
    case 356: uSMfs1("UCM$"); string_item(A()); return 0;
    case 354: uSMf2("FILL$"); string_item(A()); return 0;
    case 398: uSMf2("CHR$"); string_item(A()); return 0;
    case 394: string_item("TRUN$(" + sA() + "," + A() + ")"); return 0;
    case op::WSFN: l += "," + uSMwpsfn(pc[0]); return 1;
    case op::SFN: sA() = uSMwpsfn(pc[0]); return 1;
    case op::FLTPNT: return floating_point(pc);
    case op::DEBUG:
      if (pc[0] == subop::DBG_UNI) {
        const int a = static_cast<int32_t>(operand_value(pc + 1, 4));
        const int b = static_cast<int32_t>(operand_value(pc + 5, 4));
        l += "REM $UNI";
        if (!(a == 0 && b == kNoLineLow)) {
          l += " " + node_text(a);
          if (b != a) l += "," + node_text(b);
        }
      }
      return 1 + debug_subop_operands(pc);
    default: return skip_operands(opcode, pc);
  }
}
