// The number of elements of an array, known to the compiler: every table indexed by an
// enum is bound to the enum's count through it, so an enumerator added without its row
// fails to compile instead of reading past the table.
#pragma once

#include <stddef.h>

template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}

// The number of values of an enum whose values run from 0 through `last`: the count a
// table indexed by that enum must have. Named beside the table, the last enumerator ties
// the table to the enum; a literal would not notice an enumerator added.
template <typename Enum>
constexpr size_t count_through(Enum last) {
    return static_cast<size_t>(last) + 1;
}
