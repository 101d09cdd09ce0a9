// The large-file layer's switches: large-file mode and the logging of its calls.
#pragma once

void LFS_Log_Calls(int on);
// Writes one log line (format with one integer) when logging is on.
void LFS_log(const char* format, int value);
// Sets large-file mode; 0 on success.
int LFS_Init(int large);
int LFS_LargeFilesAllowed();
