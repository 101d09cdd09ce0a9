// The engine's CALL escape (178).
#pragma once

constexpr int kEscCall = 178;

// Reads the sub-op byte at uPC and its operands and performs it.
int uCALL();
