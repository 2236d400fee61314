// Path pieces: file names, trailing slashes and the ".old" ending.
#include "updater/paths.h"

namespace {

inline constexpr Text old_suffix = ".old";

uint8_t fold_ascii(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

} // namespace

Text file_name_of(Text path) {
    size_t start = path.length;
    while (start > 0 && path.byte(start - 1) != '/') start--;
    return text_slice(path, start);
}

Text without_trailing_slashes(Text path) {
    size_t length = path.length;
    while (length > 0 && path.byte(length - 1) == '/') length--;
    return Text(path.data, length);
}

bool ends_in_old(Text name) {
    if (name.length < old_suffix.length) return false;
    const Text tail = text_slice(name, name.length - old_suffix.length);
    for (size_t i = 0; i < old_suffix.length; i++) {
        if (fold_ascii(tail.byte(i)) != old_suffix.byte(i)) return false;
    }
    return true;
}
