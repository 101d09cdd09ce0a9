// Generated variables, set fields and WHERE evaluation: the lines that
// compute a computed variable as soon as every file it needs has been read
// (or at a fixed later stage), that unpack fields inside repeating sets, and
// that give each WHERE condition c its truth value KQWc at its stage; the
// per-stage tests built from the stage texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "query/query_state.h"

// The items (fields and variables) computed variable number's value is made
// from, as named in its expression.
std::vector<QItemRef> qSQLvaruses(int number);
// The computed variables of stage 0 that become computable with FROM file
// rec (rec 0: those that need no file), each name once.
void qSQLgenvars(int rec);
// The variables of a fixed later stage (their kind: 1 set loop, 2 running
// totals, 3 to 5 around the sort and the report step).
void qSQL_GenVarsAfter(int stage);
// "LET KQDPFn=..." for the fields of rec whose decimals are held elsewhere.
void qSQLFldVarDecPl(int rec);
// The fields inside repeating sets that the report needs: those delivered by
// FROM file rec (during) or after every file (not during).
void qSQLsetfld(int rec, bool during);
// The set loop's FOR line and the unpacking of the current occurrence;
// false when the query has no set loop.
bool qSQLunpackset();
// The condition lines of the conditions of stage letter level.
void qSQLevalwhr(char level);
// The test of a stage text: with a placeholder line "IF NOT(...) THEN GOTO
// target" entered there; without one an open "IF ... THEN " block. False
// when the stage has no text.
bool qSQLgenwhr(char stage, uint16_t hole, uint16_t target);
// A stage text with its letters written as KQWc, "&" as AND, "|" as OR.
std::string qSQLwhrexpr(const std::string& part);
