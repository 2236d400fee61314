// The partition table writer: a protective MBR carrying the BIOS boot sector
// code, the BIOS loader behind the primary GPT, and a primary and backup GPT with two
// partitions: a 128 MiB EFI system partition at 1 MiB and a root filling the rest.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "installer/boot_code.h"
#include "installer/random_source.h"
#include "installer/target_disk.h"

inline constexpr uint64_t gpt_header_sector = 1;
inline constexpr uint64_t gpt_entries_first_sector = 2;
inline constexpr uint64_t gpt_entry_array_sectors = 32;
inline constexpr size_t gpt_entry_bytes = 128;
inline constexpr uint32_t gpt_entry_count = 128;
inline constexpr size_t gpt_entry_array_bytes = gpt_entry_bytes * gpt_entry_count;
inline constexpr size_t gpt_header_bytes = 92;
inline constexpr uint64_t first_usable_sector = 2048;

inline constexpr uint64_t esp_first_sector = 2048;
inline constexpr uint64_t esp_sectors = 262144;
inline constexpr uint64_t root_first_sector = esp_first_sector + esp_sectors; // 264,192
// The root loses the backup array and header at the end: S = N - 264,225.
inline constexpr uint64_t root_sectors_less_than_disk =
    root_first_sector + gpt_entry_array_sectors + 1;

static_assert(gpt_entry_array_bytes == gpt_entry_array_sectors * sector_bytes);

// Where the structures lie on a disk of N sectors.
struct GptLayout {
    uint64_t root_last_sector;            // N - 34, also the last usable LBA
    uint64_t backup_entries_first_sector; // N - 33
    uint64_t backup_header_sector;        // N - 1
    uint32_t protective_sectors;          // N - 1, saturated at 0xFFFFFFFF
};
GptLayout gpt_layout(uint64_t disk_sectors);

// The root partition's sector count on a disk of N sectors: N - 264,225.
uint64_t root_partition_sectors(uint64_t disk_sectors);

enum class GptCopy : uint8_t { Primary, Backup };

void build_protective_mbr(uint8_t sector[sector_bytes], const uint8_t* boot_sector_code,
                          uint64_t disk_sectors);
void build_partition_entries(uint8_t array[gpt_entry_array_bytes], uint64_t disk_sectors,
                             const Guid& esp_guid, const Guid& root_guid);
void build_gpt_header(uint8_t sector[sector_bytes], GptCopy copy, uint64_t disk_sectors,
                      const Guid& disk_guid, uint32_t entries_crc);

// Writes sector 0, the loader, the primary then the backup array and header, 91 sectors;
// no_error or the kind of the first write that failed.
ErrorKind write_partition_table(TargetDisk& target, const BootCode& code, RandomSource& random);
