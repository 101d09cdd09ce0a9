// The statements that open, close, delete, rename and list files, and
// $FLUSHPRT: their recognisers (statement nodes of the syntax tree) and
// their generators (the operands into the engine's argument registers,
// then the statement's escape). The forms with a status variable keep the
// verb's result in that variable instead of raising it.
//
//   OPEN [var ,] FILE ( channel [, mode] ) , name      node 69
//   CLOSE                                              node 35
//   CLOSE FILE ( channel ) [,]                         node 563
//   DELETE [var ,] name                                node 39, or 540
//   RENAME [var ,] old , new                           node 74, or 545
//   DIR [name]                                         node 124, or 546
//   $FLUSHPRT var , channel                            node 180
//
// Operands are parted by optional commas. A missing FILE is syntax error 2,
// a missing parenthesis after it syntax error 11.
#pragma once

int recognise_open();
int recognise_close();
int recognise_delete();
int recognise_rename();
int recognise_dir();
int recognise_flush_printer();

// Puts the recognisers and the generators in their tables.
void register_file_statements();
