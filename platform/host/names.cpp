// The name rule: counts code points while checking UTF-8 with the programs' own decoder
// (runtime/text.h), and refuses the characters of InvalidName's message.
#include "platform/host/names.h"

#include <stdint.h>

#include "runtime/text.h"

namespace host {

namespace {

constexpr std::string_view forbidden_bytes = "\"*/:<>?\\|";

} // namespace

bool valid_name(std::string_view name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    size_t characters = 0;
    for (size_t at = 0; at < name.size(); characters++) {
        const Decoded d = decode_utf8(bytes + at, name.size() - at);
        if (!d.valid) return false;
        if (d.length == 1 && (name[at] == '\0' || forbidden_bytes.find(name[at]) != name.npos)) {
            return false;
        }
        at += d.length;
    }
    return characters >= 1 && characters <= name_characters_max;
}

} // namespace host
