// The "$" commands that reach configuration and real variables:
// $GETENV and $PUTENV (a configuration variable into a string and back)
// and $NUMERIC (real variables with their decimals, and the ON/OFF mode).
#pragma once

// $GETENV [,] name , string [, var] and $PUTENV [,] name , value [, var].
int recognise_getenv_putenv();
// $NUMERIC [ON | OFF | name(n.dd)] ...
int recognise_numeric();
// Puts the recognisers and generators of these commands in their tables.
void register_dollar_env_numeric();
