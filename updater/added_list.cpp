// The added list in its fixed buffer, and the resume test on the root's copy of it.
#include "updater/added_list.h"

#include "runtime/kernel.h"
#include "updater/io_buffer.h"
#include "updater/paths.h"

namespace {

void append(AddedList& list, Text piece) {
    for (size_t i = 0; i < piece.length; i++) list.bytes[list.length++] = piece.data[i];
}

} // namespace

void start_added_list(AddedList& list, Text new_version) {
    char header[added_header_bytes];
    const Text line = join_into(header, added_header_bytes, {"version ", new_version, "\n"});
    list.length = 0;
    append(list, line);
    list.header_length = list.length;
}

Text added_list_text(const AddedList& list) {
    return Text(list.bytes, list.length);
}

Text added_list_header(const AddedList& list) {
    return Text(list.bytes, list.header_length);
}

bool append_added_path(AddedList& list, Text path) {
    if (list.length + path.length + 1 > added_list_bytes) return false;
    append(list, path);
    append(list, "\n");
    return true;
}

Result<bool> update_was_interrupted(Text root, Text header) {
    PathBuffer path;
    const Text full = TRY(join_path(path, {root, added_list_path}));
    // The shared buffer is free before the plan; the list is never longer than 4096 bytes.
    const Result<uint64_t> got = kernel::read_file(full, io_buffer, added_list_bytes);
    if (got.error == ErrorKind::NotFound || got.error == ErrorKind::TooLarge) return false;
    if (!got.ok()) return got.error;
    return starts_with(utf8_prefix(io_buffer, got.value), header);
}
