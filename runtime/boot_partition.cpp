// The boot partition test: one stat of prefix + "/boot/system", read as a directory only
// when the answer has the six fields of a stat line and its kind is exactly "d".
#include "runtime/boot_partition.h"

#include "runtime/kernel.h"

namespace {

constexpr Text boot_system_directory = "/boot/system";
constexpr size_t boot_path_bytes = 256;
constexpr size_t stat_fields_max = 7;
constexpr size_t stat_fields_min = 6;

bool is_directory_answer(Text answer) {
    Text fields[stat_fields_max];
    const size_t count = split_fields(utf8_prefix(answer), ' ', fields, stat_fields_max);
    return count >= stat_fields_min && text_equal(fields[0], "d");
}

} // namespace

bool has_boot_partition(Text prefix) {
    const Result<bool> state = boot_partition_state(prefix);
    return state.ok() && state.value;
}

Result<bool> boot_partition_state(Text prefix) {
    // A shortened path would name another directory: refuse it instead.
    if (prefix.length + boot_system_directory.length > boot_path_bytes) return ErrorKind::TooLarge;
    char path[boot_path_bytes];
    const Text directory = join_into(path, sizeof path, {prefix, boot_system_directory});
    uint8_t answer[stat_bytes] = {};
    const Result<uint64_t> got = kernel::stat(directory, answer, stat_bytes);
    if (got.error == ErrorKind::NotFound || got.error == ErrorKind::NotADirectory) return false;
    if (!got.ok()) return got.error;
    return is_directory_answer(text_of(answer, got.value));
}
