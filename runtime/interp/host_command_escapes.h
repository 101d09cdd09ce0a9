// The engine's entries of EXECUTE and EXECPIPE.
#pragma once

// EXECUTE: string argument 1 the command; the status into A.
int esc_execute();
// EXECPIPE: string argument 1 the command, string argument 2 receives its
// output; the status into A.
int esc_execpipe();

void install_host_command_escapes();
