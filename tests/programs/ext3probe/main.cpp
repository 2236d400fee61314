// ext3probe: a test-only program (never shipped) that runs the root file system formatter
// on disk 0 of the kernel's list, so end-to-end tests can check the result with the real
// tools on image files of any size.
//   ext3probe FIRST_SECTOR SECTORS UUID SECONDS
// UUID is 32 hex digits, the 16 bytes in order. Prints "written N" (the sectors written)
// and returns 0, or prints "ext3probe: " and the error's message and returns 1.
#include "installer/ext3.h"
#include "runtime/console.h"
#include "runtime/frame.h"
#include "runtime/kernel.h"

constexpr ProgramSettings program_settings = {
    "ext3probe <first sector> <sectors> <uuid> <seconds>",
    "Formats disk 0 with the installer's ext3 formatter, for the end-to-end tests.",
    ArgumentMode::Required,
};

namespace {

constexpr size_t argument_count = 4;
constexpr size_t uuid_bytes = 16;

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_uuid(Text text, uint8_t uuid[uuid_bytes]) {
    if (text.length != 2 * uuid_bytes) return false;
    for (size_t i = 0; i < uuid_bytes; i++) {
        const int high = hex_digit(text.byte(2 * i));
        const int low = hex_digit(text.byte(2 * i + 1));
        if (high < 0 || low < 0) return false;
        uuid[i] = uint8_t(high << 4 | low);
    }
    return true;
}

int32_t refuse(Text message) {
    console_print("ext3probe: ");
    console_print(message);
    console_print("\n");
    return 1;
}

} // namespace

int32_t program_main(Text arguments) {
    Text fields[argument_count];
    uint64_t first_sector = 0;
    uint64_t sectors = 0;
    uint64_t seconds = 0;
    uint8_t uuid[uuid_bytes];
    if (split_fields(arguments, ' ', fields, argument_count) != argument_count ||
        !parse_decimal(fields[0], first_sector) || !parse_decimal(fields[1], sectors) ||
        !parse_uuid(fields[2], uuid) || !parse_decimal(fields[3], seconds) ||
        seconds > 0xFFFFFFFF) {
        return refuse("arguments: first sector, sectors, 32 hex digits, seconds");
    }
    TargetDisk target = {"disk0", 0, 0, 0};
    const ErrorKind error = format_ext3(target, first_sector, sectors, uuid, uint32_t(seconds));
    if (error != no_error) return refuse(error_message(error));
    console_print("written ");
    print_decimal(target.written);
    console_print("\n");
    return 0;
}
