// Real numbers: the double path of real expressions, and the conversions
// between a real variable's scaled-decimal cell and a double. A real variable
// with d decimals keeps its value times 10^d as an ordinary 64-bit integer.
#pragma once

#include "interp/interp_state.h"

#include "qrt/var.h"

#include <cstdint>
#include <string>

// Scale factors 10^0 to 10^20 as doubles.
constexpr int kMaxRealDecimals = 20;
extern const double ten_to[kMaxRealDecimals + 1];

// The scale of a decimal count; counts above 20 take the largest scale, and
// counts below 1 give 1.
double real_scale(int ndec);

// The cell's 64-bit integer as a double; the cell is unchanged. Call
// packages get and put reals through this pair without any decimal scale:
// a real variable with 2 decimals holding 12.50 reaches a package as 1250.
double uFLval(const VAR* cell);
// The double truncated toward zero into the cell; digits is always -1.
// A magnitude of 2^63 or more, an infinity or NaN raise error 16, and so does
// a negative result outside the checking mask.
void uFP_ConvertFloat(double x, VAR* cell, int digits);
void uFIXit(double x, VAR* cell);

// A variable's cell as a double (FLOAD, uFPgetX): divided by 10^ndec.
double real_load(const VAR* cell, int ndec);
// The cell that a store of x into a variable with ndec decimals writes
// (FSTORE): x scaled, rounded half away from zero, converted. No precision
// check is applied.
VAR real_store(double x, int ndec);
// FIX: the nearest integer, halves away from zero.
VAR real_fix(double x);
// REAL literal: n big-endian unsigned bytes divided by 10^d.
double real_literal(int d, const unsigned char* bytes, int n);

// The two-operand sub-operations on A and B: FADD 5, FSUB 6, FMUL 7, FDIV 8,
// FPWR 9, FMIN 48, FMAX 49, FMOD 50. FDIV by 0.0 raises error 16.
double real_binary(int subop, double a, double b);
// Comparisons FEQ 10 to FGE 15: 1 or 0.
int real_compare(int subop, double a, double b);
// FINT: truncation toward zero.
double real_int(double a);
// FPWR: a multiplied by itself n times, n = b truncated; n <= 0 gives 1.0.
double real_power(double a, double b);
// FPVAL: the number the last VAL read, scaled by its decimals; after an
// invalid text its digits with scale 1.
double real_from_val();

// The text PRINT shows for a real with k decimals (k = 0: up to 15),
// trailing zeros after the point removed, and the point when nothing
// follows it.
std::string pexp_text(double a, int k);

// The engine's side of the float unit: the B register, its stack, and the
// PRINT item of a real (FPEXP; the engine formats through PRINT USING when a
// format is active, else prints pexp_text). A is the accumulator uA.
struct FloatRegisters {
  VAR* b = nullptr;
  void (*push_b)(const VAR& value) = nullptr;
  VAR (*pop_b)() = nullptr;
  void (*print_real)(double a, int k) = nullptr;
};
FloatRegisters& float_registers();

// A and B as doubles in their cells' 8 bytes.
double real_of(const VAR& cell);
VAR cell_of_real(double x);

// uFLTPNT: carries out the sub-operation whose byte code points at; returns
// the bytes read (the sub-op byte and its operands). A sub-op outside 1 to
// 54 does nothing.
int fltpnt_at(const unsigned char* code);
