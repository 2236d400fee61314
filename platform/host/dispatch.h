// The call table's names, for the settings that refer to calls (HALVEX_FAULT).
#pragma once

#include <stdint.h>
#include <string_view>

namespace host {

// The number of the call named `name` (the names of runtime/kernel.h); false if none.
bool call_number_of(std::string_view name, uint64_t& number);

} // namespace host
