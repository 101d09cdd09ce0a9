// Internal-code dump: names each instruction of a line and gives its length,
// for the debugger's and the lister's byte-code dumps.
#pragma once
#include <string>
#include <vector>

// Mnemonic of the instruction at ins; *length receives its full length in
// bytes (escape byte, sub-op and operands included). record is the length
// byte of the line holding it (nullptr when unknown); it decides the width
// of line operands whose form the code does not say.
const char* uUcode(const unsigned char* ins, int* length, const unsigned char* record = nullptr);

// The variable an instruction refers to.
struct VarOperand {
  enum Kind { None, Numeric, String } kind = None;
  int number = 0;
};
VarOperand variable_operand(const unsigned char* ins);

struct DumpItem {
  int offset;  // from the line's length byte
  int length;
  std::string mnemonic;
  bool known = true;  // false: an opcode or sub-operation the table does not name
};

// Steps through the line whose length byte is at record (size bytes
// readable, at most 513 used), from its LBEG to its LEND, by the instruction
// lengths. Returns the offset of the LEND, or -1 when the walk leaves the
// bytes a line can hold.
int dump_line(const unsigned char* record, int size, std::vector<DumpItem>* items);
