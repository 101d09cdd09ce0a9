// Host libraries that only some requests need, opened at their first use:
// a job that never compresses a frame or checks a password does not pay for
// loading them at start-up.
#pragma once

#include <crypt.h>
#include <zlib.h>

// compress and uncompress of the host's compression library; Z_ERRNO with
// errno ELIBACC when the library cannot be loaded.
int host_compress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len);
int host_uncompress(Bytef* dest, uLongf* dest_len, const Bytef* source, uLong source_len);

// crypt_r of the host's password-hashing library; null with errno ELIBACC
// when the library cannot be loaded.
char* host_crypt_r(const char* phrase, const char* setting, crypt_data* data);
