// The accounts of a new system: root and the first user in "/system/users" with their
// stored password forms, the group "admin" with the first user in "/system/groups", and a
// home below "/user" for each, owned by its account.
#pragma once

#include <stdint.h>

#include "installer/target_disk.h"
#include "runtime/text.h"

inline constexpr size_t users_file_bytes = 1024;
inline constexpr size_t groups_file_bytes = 64;
inline constexpr size_t home_path_bytes = 64;

struct UserRecord {
    Text name;
    Text uid_text; // the uid in decimal, as the account file holds it
    uint32_t uid;  // also the gid of the account's own group
    Text password;
};

// Writes both accounts onto the target mounted at "/target". kind no_error on success;
// otherwise the step that failed (what was made before it stays).
StepError create_users(Text root_password, Text user_name, Text user_password);
