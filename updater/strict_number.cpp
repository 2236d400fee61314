// Strict unsigned numbers: the sign is the only thing the runtime's decimal parser does
// not already refuse, and the width is the caller's.
#include "updater/strict_number.h"

bool parse_strict_unsigned(Text text, uint64_t max_value, uint64_t& value) {
    if (starts_with(text, "+")) text = text_slice(text, 1);
    uint64_t parsed;
    if (!parse_decimal(text, parsed) || parsed > max_value) return false;
    value = parsed;
    return true;
}
