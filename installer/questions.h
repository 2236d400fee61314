// The questions install asks before it writes anything: the disk's name to
// confirm, the passwords, typed twice, and the first user's name, asked until acceptable.
// Ctrl-C, Ctrl-D on an empty answer or the end of the input cancel any of them.
#pragma once

#include <stddef.h>

#include "runtime/text.h"

inline constexpr size_t confirmation_bytes = 32;
inline constexpr size_t user_name_bytes = 32;
inline constexpr size_t password_bytes = 256;

// Shows the warning and reads a visible line; true only when it is exactly the name.
bool confirm_erase(Text disk_name);

// An answer, a text inside the caller's buffer, or the question cancelled.
struct Answer {
    Text text;
    bool cancelled;
};

// Asks for the password of `user` twice until the first is not empty and both agree.
Answer ask_password(Text user, char (&buffer)[password_bytes]);

// A lower-case ASCII letter, then lower-case letters, digits, "-" or "_"; never "root".
bool valid_user_name(Text name);

// Asks for the first user's name until valid_user_name holds.
Answer ask_user_name(char (&buffer)[user_name_bytes]);
