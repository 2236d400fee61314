// The added list: the header "version " + new version + "\n" and every path the update
// adds, stored as root + "/system/added.txt" so that `rollback` can take the additions
// away again. Its header on disk is also how an interrupted update is recognised.
#pragma once

#include <stddef.h>

#include "runtime/error.h"
#include "runtime/text.h"

inline constexpr Text added_list_path = "/system/added.txt";
inline constexpr size_t added_list_bytes = 4096;
inline constexpr size_t added_header_bytes = 80;

struct AddedList {
    char bytes[added_list_bytes];
    size_t length;
    size_t header_length;
};

// Starts the list with the header of an update to `new_version`.
void start_added_list(AddedList& list, Text new_version);
Text added_list_text(const AddedList& list);
Text added_list_header(const AddedList& list);
// Appends path + "\n"; false (and nothing appended) when the list would pass 4096 bytes.
bool append_added_path(AddedList& list, Text path);

// True when the root's added list begins with `header`: an update to the same version
// was interrupted. A missing list, or one longer than any list this program writes, counts
// as no list. Any other failure to read it is returned: taken for no list, it would make
// the run delete the ".old" files of the very update it should finish.
Result<bool> update_was_interrupted(Text root, Text header);
