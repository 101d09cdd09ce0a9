// CLOSE, DELETE, RENAME and DIR at run time: the escapes read the channel
// or the names from the engine's registers and call the files layer.
#pragma once

void install_file_name_escapes();
