// Path pieces: file names, trailing slashes and the ".old" ending.
#include "updater/paths.h"

namespace {

// Cuts names and trailing slashes out of path texts and tests names for the ".old" ending and for
// room to take one.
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

bool leaves_room_for_side_file(Text name) {
    size_t characters = 0;
    for (size_t i = 0; i < name.length; i++) {
        // In UTF-8 "é" is C3 A9; A9 & C0 is 80, so it counts once.
        if ((name.byte(i) & 0xC0) != 0x80) characters++; // continuation bytes add none
    }
    return characters + side_suffix_characters <= name_characters_max;
}

bool ends_in_old(Text name) {
    // Must come first: the unsigned subtraction below would wrap for a shorter name.
    if (name.length < old_suffix.length) return false;
    return equal_ignoring_case(text_slice(name, name.length - old_suffix.length), old_suffix);
}
