// Boot files: where the UEFI loader and the kernel of a release live under a prefix (on
// the boot partition when the prefix has one), and the refresh of the BIOS boot code that
// the kernel writes outside any file system.
#pragma once

#include "runtime/boot_partition.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "updater/paths.h"

inline constexpr Text boot_partition_directory = "/boot";
inline constexpr Text bios_mbr_path = "/system/bios-mbr.bin";
inline constexpr Text bios_loader_path = "/system/bios-loader.bin";
inline constexpr size_t bios_mbr_bytes = 440;
inline constexpr size_t bios_loader_bytes = 12288;

// True for "/EFI/BOOT/BOOTX64.EFI" and "/system/kernel.bin" in any ASCII letter case.
bool is_boot_file(Text system_path);

// Where `system_path` lives under `prefix`: prefix + "/boot" + path for a boot file when
// the prefix has a boot partition, prefix + path otherwise. Fails with the look-up's kind,
// or TooLarge when the location does not fit a path buffer.
Result<Text> boot_location(Text prefix, Text system_path, PathBuffer& out);

// Installs the root's BIOS boot code ("/system/bios-mbr.bin" then "/system/bios-loader.bin")
// through the kernel. Missing code or a machine without BIOS boot is success; a failure
// has printed its line.
bool refresh_bios_boot_code(Text root);
