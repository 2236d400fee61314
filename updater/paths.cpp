// Path pieces: file names, trailing slashes and the ".old" ending.
#include "updater/paths.h"

namespace {

inline constexpr Text old_suffix = ".old";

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
    return equal_ignoring_case(text_slice(name, name.length - old_suffix.length), old_suffix);
}
