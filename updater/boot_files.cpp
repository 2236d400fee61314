// Boot partition detection, boot file locations and the BIOS boot code refresh.
#include "updater/boot_files.h"

#include "runtime/console.h"
#include "runtime/kernel.h"

namespace {

inline constexpr Text boot_file_paths[] = {"/EFI/BOOT/BOOTX64.EFI", "/system/kernel.bin"};
inline constexpr Text bios_failure_prefix = "writing the BIOS boot code failed: ";

// The parts fill the buffer without a gap: the loader starts at offset 440 and ends at 440 + 12288
// = 12728, so neither read can pass the end.
static_assert(bios_mbr_bytes + bios_loader_bytes == bios_boot_bytes);
uint8_t boot_code[bios_boot_bytes];

// One part of the boot code into its place in the buffer: true when present with its
// exact size; false with `error` no_error when missing, or with the failure's kind.
bool read_boot_part(Text root, Text path, size_t offset, size_t size, ErrorKind& error) {
    PathBuffer location;
    const Result<Text> full = join_path(location, {root, path});
    error = full.error;
    if (!full.ok()) return false;
    // The capacity is the exact size wanted, so a longer file fails with TooLarge while a shorter
    // one succeeds with a smaller count. Both become InvalidArgument below: 439 bytes of MBR are
    // refused just like 441.
    const Result<uint64_t> got = kernel::read_file(full.value, boot_code + offset, size);
    error = got.error;
    if (got.error == ErrorKind::NotFound) error = no_error;
    if (got.error == ErrorKind::TooLarge || (got.ok() && got.value != size)) {
        error = ErrorKind::InvalidArgument;
    }
    // For a missing file `error` has been cleared but `got` still failed, so the result is false
    // without an error, which the caller takes as nothing to install.
    return error == no_error && got.ok();
}

// Always returns false, so that a caller can print the line and fail in one return statement.
bool report_bios_failure(ErrorKind kind) {
    console_print(bios_failure_prefix);
    console_print(error_message(kind));
    console_print("\n");
    return false;
}

} // namespace

bool is_boot_file(Text system_path) {
    for (const Text& boot_file : boot_file_paths) {
        if (equal_ignoring_case(system_path, boot_file)) return true;
    }
    return false;
}

Result<Text> boot_location(Text prefix, Text system_path, PathBuffer& out) {
    // The partition is looked up only for boot files, so no other path can fail with the look-up's
    // error. With a boot partition under "/mnt", the kernel is at "/mnt/boot/system/kernel.bin".
    if (is_boot_file(system_path) && TRY(boot_partition_state(prefix))) {
        return join_path(out, {prefix, boot_partition_directory, system_path});
    }
    return join_path(out, {prefix, system_path});
}

bool refresh_bios_boot_code(Text root) {
    for (uint8_t& byte : boot_code) byte = 0;
    ErrorKind error = no_error;
    if (!read_boot_part(root, bios_mbr_path, 0, bios_mbr_bytes, error)) {
        return error == no_error || report_bios_failure(error);
    }
    if (!read_boot_part(root, bios_loader_path, bios_mbr_bytes, bios_loader_bytes, error)) {
        return error == no_error || report_bios_failure(error);
    }
    // The kernel is called only once both parts are complete, so an MBR is never written without
    // its loader. An empty root means the running system and is passed as "/".
    const Result<uint64_t> written =
        kernel::bios_boot_write(root.empty() ? Text("/") : root, boot_code, bios_boot_bytes);
    if (written.ok()) {
        if (written.value > 0) console_print("BIOS boot code updated\n");
        return true;
    }
    if (written.error == ErrorKind::NotFound || written.error == ErrorKind::NotSupported) {
        return true;
    }
    return report_bios_failure(written.error);
}
