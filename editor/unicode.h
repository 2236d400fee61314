// The Unicode properties the highlighter needs to tell words from the rest: Alphabetic,
// Numeric (general categories Nd, Nl and No) and Uppercase, looked up in the generated
// range tables of editor/unicode_tables.h.
#pragma once

#include <stdint.h>

bool is_alphabetic(uint32_t code_point);
bool is_numeric(uint32_t code_point);
bool is_uppercase(uint32_t code_point);
