// Console warnings (to the system console device) and the per-process error
// report file "QRTERROR.<pid>", used by the terminal and host layer.
#pragma once

// Writes text as a console warning to the device named by BBCONSOLE
// (default /dev/console; standard output when it cannot be opened), then
// runs BBERRLOGCMD with the text as its one argument unless the same text
// was passed less than 4 seconds before.
void uQRBerr_msg(const char* text);
// Creates "QRTERROR.<pid>" with the text (null for none), the host error and
// the two values; when the file cannot be created the text goes out as a
// console warning instead.
void uQRBlog_err_msg(const char* text, int value1, int value2);
// Seconds within which a repeated warning does not run BBERRLOGCMD again.
constexpr int kErrLogRepeatSeconds = 4;
