// The engine's CALL escape (op::CALL).
#pragma once

// Reads the sub-op byte at uPC and its operands and performs it.
int uCALL();
