// The keyed-file and logical-record statements recognised and compiled:
// KADD, KDEL, KFIND, KNEXT and KPREV on a key descriptor string or on a
// logical file number, LOPEN in its string-mode and numeric-mode forms,
// LREAD, LWRITE, GETREC and DELREC.
#pragma once

// Registers the recognisers and the generators of every form.
void register_keyed_statements();
