// The Halvex rule for a file name, applied on the host too so that a program that works
// here does not fail on Halvex over a name: 1 to 64 characters (Unicode code points of
// valid UTF-8), none of  " * / : < > ? \ |  and, because no Linux name can hold it, no
// byte 0.
#pragma once

#include <stddef.h>
#include <string_view>

namespace host {

inline constexpr size_t name_characters_max = 64;

bool valid_name(std::string_view name);

// "." and "..": steps of a path, never the name of something a call creates.
inline bool is_dot_name(std::string_view name) {
    return name == "." || name == "..";
}

} // namespace host
