// The BIOS boot code: two files of the running system, loaded whole at the start
// of install and written unchanged to sector 0 (its first 440 bytes) and sectors 34 to 57.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/text.h"

inline constexpr size_t boot_sector_code_bytes = 440;
inline constexpr size_t boot_loader_bytes = 12288;
inline constexpr uint64_t boot_loader_first_sector = 34;

inline constexpr Text boot_sector_code_path = "/system/bios-mbr.bin";
inline constexpr Text boot_loader_path = "/system/bios-loader.bin";

struct BootCode {
    uint8_t sector_code[boot_sector_code_bytes];
    uint8_t loader[boot_loader_bytes];
};

enum class BootCodeLoad : uint8_t { Loaded, WrongSize, Missing };

// Reads both files, the loader only when the sector code was right; each must fill its
// buffer exactly.
BootCodeLoad load_boot_code(BootCode& code);
