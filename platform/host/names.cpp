// The name rule: counts code points while checking UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), and refuses the characters of InvalidName's message.
#include "platform/host/names.h"

#include <stdint.h>

namespace host {

namespace {

constexpr std::string_view forbidden_bytes = "\"*/:<>?\\|";

// The length of the UTF-8 sequence at `at`, or 0 when it is not valid there.
size_t sequence_length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length;
    uint32_t code_point;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; i++) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < smallest[length] || code_point > 0x10FFFF) return 0;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
    return length;
}

} // namespace

bool valid_name(std::string_view name) {
    size_t characters = 0;
    for (size_t at = 0; at < name.size(); characters++) {
        const size_t length = sequence_length(name, at);
        if (length == 0) return false;
        if (length == 1 && (name[at] == '\0' || forbidden_bytes.find(name[at]) != name.npos)) {
            return false;
        }
        at += length;
    }
    return characters >= 1 && characters <= name_characters_max;
}

} // namespace host
