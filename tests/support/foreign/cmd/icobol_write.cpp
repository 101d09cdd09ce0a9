// Writes a test file of the icobol format; see writer_command.h.
#include "writer_command.h"

int main(int argc, char** argv) { return foreign_writer::writer_main("icobol", argc, argv); }
