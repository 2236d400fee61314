// The EFI system partition formatter: an empty FAT32 file system with only a
// volume label on partition 1, written sector by sector.
#pragma once

#include <stdint.h>

#include "installer/random_source.h"
#include "installer/target_disk.h"

inline constexpr uint32_t fat_reserved_sectors = 32;
inline constexpr uint32_t fat_count = 2;
inline constexpr uint32_t fat_boot_backup_sector = 6;
inline constexpr uint32_t fat_fsinfo_sector = 1;
inline constexpr uint32_t fat_root_cluster = 2;
// A candidate is taken only with more clusters than this: well clear of the 65,525 below
// which a volume reads as FAT16.
inline constexpr uint64_t fat32_clusters_threshold = 65540;

struct FatGeometry {
    uint32_t sectors_per_cluster;
    uint32_t fat_sectors; // per FAT
    uint32_t clusters;
};

// The cluster rule for a partition of that size: 8, 4, 2 then 1 sectors per cluster,
// the first whose eight rounds give enough clusters. False when none does.
bool choose_fat_geometry(uint64_t partition_sectors, FatGeometry& geometry);

// Relative sector of the root directory's cluster: after the reserved area and both FATs.
uint32_t fat_root_directory_sector(const FatGeometry& geometry);

void build_fat_boot_sector(uint8_t sector[sector_bytes], const FatGeometry& geometry,
                           uint32_t volume_id);
void build_fsinfo_sector(uint8_t sector[sector_bytes]);
void build_first_fat_sector(uint8_t sector[sector_bytes]);
void build_root_directory_sector(uint8_t sector[sector_bytes]);

// Writes the file system onto the EFI system partition (2070 sectors); no_error or the kind
// of the first write that failed, or NoSpaceLeft for an impossible geometry.
ErrorKind format_fat32(TargetDisk& target, RandomSource& random);
