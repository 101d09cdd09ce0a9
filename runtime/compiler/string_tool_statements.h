// The record-string and string-tool statements recognised and compiled:
// PACK and UNPACK with their items (the format a string or the line of an
// RFORM statement), RFORM itself, EXTRACT, the QUAD statements on 8-byte
// strings (QLOAD, QSTORE, QADD, QSUB, QMUL, QDIV), SCANUNTIL, SCANWHILE,
// STRPOS and VALUE.
#pragma once

// Registers the recognisers and the generators of every form.
void register_string_tool_statements();
