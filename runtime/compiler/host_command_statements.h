// $EXECUTE: runs a host command and stores its status, with or without a
// string variable that receives the command's output.
#pragma once

// $EXECUTE command, status and $EXECUTE command, output$, status.
int recognise_execute();
void generate_execute(int node);
void generate_execpipe(int node);

// Registers the recogniser and both generators.
void register_host_command_statements();
