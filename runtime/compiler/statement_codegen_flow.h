// Generators of loops and jumps, ON ERR and ON IKEY, DIM, DATA, READ and
// RESTORE, PRINT and INPUT, and the channel transfers READ FILE, WRITE,
// POSITION and BLOCK READ/WRITE.
#pragma once

void register_flow_generators();
