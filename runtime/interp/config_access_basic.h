// GENV and PENV: a program reads and sets configuration variables.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest variable name taken from the program, and longest entry.
constexpr std::size_t kEnvNameMax = 99;
constexpr std::size_t kPenvTextMax = 255;

// GENV: the value of name (n characters, cut to 99) copied into out, at most
// max characters; returns the length, 0 when the name has no value.
int32_t genv_value(const char* name, std::size_t n, char* out, int32_t max);

// PENV: stores name=value (the name cut to 99 characters) and returns what
// the store gave (0 success). A text above 255 characters raises 9168; a
// failure raises 9169 unless the statement takes the result into a variable
// (result_taken). While an allow-list is loaded, the settings that name host
// commands are refused like a name the program may not store.
int32_t penv_store(const char* name, std::size_t name_len, const char* value,
                   std::size_t value_len, bool result_taken);

// Settings naming a host command the run-time runs itself.
bool names_host_command(const char* name);
