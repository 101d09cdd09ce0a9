// Every statement form the translator compiles gives code that the dump
// walks instruction by instruction exactly to its LEND.
#include "support/translator_level.h"

#include "store/code_dump.h"

using gen_test::Bytes;
using gen_test::Translate;

namespace {

const char* const kCorpus[] = {
    "LET X = (A+B)*(C-D*E)/2^3",
    "X(1) = Y(2, 3) + Z(1, 2, 3)",
    "A, B, C = 3",
    "A$ = B$, \"lit\", C$(2), D$(1, 2), STR$(X+1)",
    "A$(3) = CHR$(65), FILL$(3, 42), TRUN$(B$, 2)",
    "X = LEN(A$) + ASC(B$) + POS(A$, B$, 1) + MAX(A, B, C) + MIN(A, 2)",
    "X = VAL(A$, V)",
    "X = ABS(-Y) + INT(Z) + SQR(4) + SGN(Y) + MOD(Y, 3) + SHFT(Y, 1) + RND(1) + SYS(1)",
    "X = NOT A AND B OR C",
    "IF A$ < \"B\" THEN PRINT 1 ELSE PRINT 2",
    "IF X THEN 100",
    "IF X GOSUB 200",
    "IF X = 1 THEN",
    "ELSE",
    "END IF",
    "DEF FNA(Q) = Q*Q + 1",
    "FOR I = 1 TO 10 STEP 2",
    "FOR J = A TO B",
    "NEXT I",
    "GOTO 100",
    "GOSUB 200",
    "RETURN",
    "ON X GOTO 100, 200, 300",
    "ON X GOSUB 100",
    "ON ERR GOTO 500",
    "ON IKEY PRINT \"key\"",
    "ON ERR INT",
    "END",
    "STOP",
    "BYE",
    "RANDOMIZE",
    "DATA 1, -2, \"three\", 4000000000",
    "READ X, A$, Y(2)",
    "RESTORE",
    "RESTORE 100",
    "PRINT X, A$; TAB(10); @(1, 2); @(3)",
    "PRINT FILE(1), X",
    "PRINT USING \"###\", X",
    "INPUT X, A$",
    "INPUT \"Name\", N$",
    "INPUT FILE(2), X",
    "TINPUT 10, X",
    "READ FILE(1), A$, X%, Y#, Z|, W",
    "WRITE FILE(1), A$, X, X+1",
    "WRITE CHR$(7)",
    "POSITION FILE(1, 20)",
    "BLOCK READ FILE(1, 2), X",
    "BLOCK WRITE A$",
    "REM a remark <60>",
    "RUN",
    "RUN 100",
    "RUN \"PROG\"",
    "NEW",
    "CON",
    "SAVE",
    "SAVE \"PROG\"",
    "SAVEV \"PROG\"",
    "LOAD \"PROG\"",
    "ENTER \"SRC\"",
    "ERASE 100, 200",
};

TEST_F(Translate, DumpWalksEveryCorpusLineToItsLend) {
  for (const char* line : kCorpus) {
    int error = 0;
    Bytes c = compile(line, &error);
    ASSERT_EQ(error, 0) << line;
    ASSERT_GE(c.size(), 2u) << line;
    unsigned char record[kCodeBufferBytes + 1] = {};
    // A length above 255 does not fit the byte and is stored as 0, the mark of the long form. The
    // code itself starts at index 1.
    record[0] = static_cast<unsigned char>(c.size() > 255 ? 0 : c.size());
    for (size_t i = 0; i < c.size(); ++i) record[i + 1] = static_cast<unsigned char>(c[i]);
    std::vector<DumpItem> items;
    // The limit passed in is the length byte plus the code, so the walk gets no spare bytes. The
    // result is the index of the LEND in the record: for 4 bytes of code it stands at record[4],
    // which equals c.size(). One wrong operand width would make the walk miss that position.
    EXPECT_EQ(dump_line(record, static_cast<int>(c.size()) + 1, &items), static_cast<int>(c.size()))
        << line;
    // The fallback names of the sub-tables, such as DBG_RUBBISH, contain the same word, so a
    // substring search catches an unknown opcode at either level.
    for (const DumpItem& item : items) EXPECT_EQ(item.mnemonic.find("RUBBISH"), std::string::npos) << line;
  }
}

}  // namespace
