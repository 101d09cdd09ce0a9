// Storing bytes into the string variable (or part of one) that a receiving
// string register describes, setting the variable's length as an assignment
// would.
#pragma once

#include <cstdint>

#include "interp/registers.h"

// At most the register's room is stored; returns the bytes stored.
uint32_t store_into(const StrReg& target, const uint8_t* bytes, uint32_t n);
