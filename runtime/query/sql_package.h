// The CALL package "SQL" through which programs reach the query compiler.
#pragma once

// Registers the package; ends the process with status 1 when it cannot.
int qSQLinit();
// The package's dispatcher.
void qSQL();
