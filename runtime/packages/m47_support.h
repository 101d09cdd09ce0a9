// The run side of the M47 dialect: the handler of the M47 escape, which
// reads the sub-operation byte behind it and runs its routine. The
// structured loops (DO WHILE, DO UNTIL, END DO) run here, for the M47
// dialect and for the loop words of the native dialect alike; every other
// sub-operation is run-time error 9054.
#pragma once

// The handler of the M47 escape (the engine's escape-routine contract).
int uM47();

// Puts uM47 into the engine's escape table.
void install_m47_escape();
