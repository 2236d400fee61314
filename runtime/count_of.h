// The number of elements of an array, known to the compiler: every table indexed by an
// enum is bound to the enum's count through it, so an enumerator added without its row
// fails to compile instead of reading past the table.
#pragma once

#include <stddef.h>

template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}
