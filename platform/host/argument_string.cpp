/*
 * Builds the string in one pass, deciding blanks and quotes word by word; a count of 0 gives an
 * empty string.
 */
#include "platform/host/argument_string.h"

#include <cstring>

std::string join_arguments(int count, char** words) {
    std::string joined;
    for (int i = 0; i < count; i++) {
        if (i > 0) joined += ' ';
        const bool quote = std::strchr(words[i], ' ') != nullptr;
        if (quote) joined += '"';
        joined += words[i];
        if (quote) joined += '"';
    }
    return joined;
}
