// The frame settings of `install`.
#pragma once

#include "runtime/frame.h"

inline constexpr ProgramSettings install_settings = {
    "install <disk>",
    "Installs Halvex onto <disk> (see 'disks'). ERASES THE WHOLE DISK: writes a new GPT with a "
    "128 MB EFI system partition (FAT32, the loaders and the kernel) and an ext3 root on the rest, "
    "plus BIOS boot code, and copies the running system onto them; it then boots on UEFI and BIOS "
    "machines. Asks you to type the disk name to confirm, then for root's password and the name "
    "and password of the first user (/system/users, homes in /user), who becomes an admin "
    "(/system/groups, see 'adm'). 'disks' and 'adm' are commands of the Halvex system.",
    ArgumentMode::Required,
};
