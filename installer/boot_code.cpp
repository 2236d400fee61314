// Loading the BIOS boot code: a file counts only when it fills its buffer exactly.
#include "installer/boot_code.h"

#include "runtime/kernel.h"

namespace {

BootCodeLoad load_exactly(Text path, uint8_t* buffer, size_t size) {
    const Result<uint64_t> read = kernel::read_file(path, buffer, size);
    if (read.ok()) return read.value == size ? BootCodeLoad::Loaded : BootCodeLoad::WrongSize;
    // A kernel that cannot take the buffer or finds the file longer has seen a file, just
    // not one of the right size.
    if (read.error == ErrorKind::InvalidArgument || read.error == ErrorKind::TooLarge) {
        return BootCodeLoad::WrongSize;
    }
    return BootCodeLoad::Missing;
}

} // namespace

BootCodeLoad load_boot_code(BootCode& code) {
    const BootCodeLoad sector_code =
        load_exactly(boot_sector_code_path, code.sector_code, boot_sector_code_bytes);
    if (sector_code != BootCodeLoad::Loaded) return sector_code;
    return load_exactly(boot_loader_path, code.loader, boot_loader_bytes);
}
