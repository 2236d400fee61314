// FAT32 on the EFI system partition: the geometry rule, the boot and FSInfo sectors, the
// two FATs and the root directory with its volume label.
#include "installer/fat32.h"

#include "installer/gpt.h"
#include "runtime/byte_order.h"

namespace {

// A FatGeometry is settled first, from the partition's size alone, and the sector builders and the
// root directory's position depend on it. The builders fill 512-byte buffers in memory, and
// format_fat32 then writes them at partition-relative sectors, zeroing the sectors around them.
// The buffers are file-level statics, so two formats must not run at once. Data clusters beyond
// the root directory keep their old contents, because their zero FAT entries already mark them
// free.
constexpr uint32_t cluster_sizes[] = {8, 4, 2, 1};
constexpr int geometry_rounds = 8;
constexpr uint32_t fat_entry_bytes = 4;
// FAT entries 0 and 1 are reserved; their 8 bytes count in the FAT's size.
constexpr uint32_t fat_reserved_entry_bytes = 8;

// Padded with spaces to the fixed 11 bytes, with no terminator. The boot sector and the root
// directory's label entry both copy it, so the two agree.
constexpr uint8_t label[11] = {'H', 'A', 'L', 'V', 'E', 'X', ' ', ' ', ' ', ' ', ' '};
constexpr uint8_t oem_name[8] = {'H', 'A', 'L', 'V', 'E', 'X', ' ', ' '};
constexpr uint8_t fs_type[8] = {'F', 'A', 'T', '3', '2', ' ', ' ', ' '};
constexpr uint8_t attribute_volume_label = 0x08;
constexpr uint8_t media_fixed_disk = 0xF8;

constexpr uint32_t fsinfo_lead_signature = 0x41615252;
constexpr uint32_t fsinfo_struct_signature = 0x61417272;
constexpr uint32_t fsinfo_trail_signature = 0xAA550000;
// All ones tells a driver that the value is not known and that it must work it out from the FAT.
constexpr uint32_t fsinfo_unknown = 0xFFFFFFFF;

// The low byte repeats media_fixed_disk, as FAT entry 0 requires; change the two together.
constexpr uint32_t fat_media_entry = 0x0FFFFFF8;
constexpr uint32_t fat_end_of_chain = 0x0FFFFFFF;

// Boot sector fields (the FAT32 "BPB" and "BS" tables).
constexpr size_t bs_oem_name = 3;
constexpr size_t bpb_bytes_per_sector = 11;
constexpr size_t bpb_sectors_per_cluster = 13;
constexpr size_t bpb_reserved_sectors = 14;
constexpr size_t bpb_fat_count = 16;
constexpr size_t bpb_media = 21;
constexpr size_t bpb_sectors_per_track = 24;
constexpr size_t bpb_heads = 26;
constexpr size_t bpb_hidden_sectors = 28;
constexpr size_t bpb_total_sectors_32 = 32;
constexpr size_t bpb_fat_size_32 = 36;
constexpr size_t bpb_root_cluster = 44;
constexpr size_t bpb_fsinfo_sector = 48;
constexpr size_t bpb_backup_boot_sector = 50;
constexpr size_t bs_drive_number = 64;
constexpr size_t bs_boot_signature = 66;
constexpr size_t bs_volume_id = 67;
constexpr size_t bs_volume_label = 71;
constexpr size_t bs_fs_type = 82;
constexpr size_t signature_offset = 510;
constexpr size_t fsinfo_struct_offset = 484;
constexpr size_t fsinfo_free_count = 488;
constexpr size_t fsinfo_next_free = 492;
constexpr size_t fsinfo_trail_offset = 508;

constexpr uint16_t sectors_per_track = 63;
constexpr uint16_t heads = 255;
constexpr uint8_t first_hard_disk = 0x80;
constexpr uint8_t extended_boot_signature = 0x29;

void zero(uint8_t* bytes, size_t length) {
    __builtin_memset(bytes, 0, length);
}

void copy(uint8_t* to, const uint8_t* from, size_t length) {
    __builtin_memcpy(to, from, length);
}

uint64_t divide_up(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

uint8_t boot_sector[sector_bytes];
uint8_t fsinfo_sector[sector_bytes];
uint8_t work_sector[sector_bytes];
const uint8_t zero_sector[sector_bytes] = {};

ErrorKind write_partition_sector(TargetDisk& target, uint64_t relative, const uint8_t* data) {
    return write_sector(target, esp_first_sector + relative, data);
}

ErrorKind write_zeros(TargetDisk& target, uint64_t first, uint64_t count) {
    for (uint64_t i = 0; i < count; i++)
        TRY(write_partition_sector(target, first + i, zero_sector));
    return no_error;
}

} // namespace

// Larger clusters are tried first, since they need a smaller FAT. A size is accepted only if it
// yields more clusters than the threshold, because drivers tell FAT32 from FAT16 by the cluster
// count. On false, geometry is left untouched.
bool choose_fat_geometry(uint64_t partition_sectors, FatGeometry& geometry) {
    if (partition_sectors <= fat_reserved_sectors) return false;
    const uint64_t available = partition_sectors - fat_reserved_sectors;
    for (const uint32_t c : cluster_sizes) {
        uint64_t fat = 1;
        uint64_t clusters = 0;
        // FAT size and cluster count depend on each other, so they are recomputed in turn until
        // they settle. With 100,000 available sectors, two FATs and 1-sector clusters, the FAT
        // goes from 1 to 782 to 770 sectors and stays there, with 98,460 clusters.
        for (int round = 0; round < geometry_rounds; round++) {
            // The comparison keeps the unsigned subtraction from wrapping when the FATs alone
            // would fill the space.
            clusters = available > fat_count * fat ? (available - fat_count * fat) / c : 0;
            // The 8 reserved bytes keep the result at 1 or more even for zero clusters, so
            // format_fat32 can subtract 1 from it.
            fat = divide_up(clusters * fat_entry_bytes + fat_reserved_entry_bytes, sector_bytes);
        }
        if (clusters > fat32_clusters_threshold) {
            geometry = FatGeometry{c, static_cast<uint32_t>(fat), static_cast<uint32_t>(clusters)};
            return true;
        }
    }
    return false;
}

// Data clusters are numbered from 2, so the root directory's cluster 2 starts right after the last
// FAT and needs no further offset.
uint32_t fat_root_directory_sector(const FatGeometry& geometry) {
    return fat_reserved_sectors + fat_count * geometry.fat_sectors;
}

// The geometry must have been chosen for esp_sectors, which is written here as the total size.
void build_fat_boot_sector(uint8_t sector[sector_bytes], const FatGeometry& geometry,
                           uint32_t volume_id) {
    // Zeroing also sets the 16-bit total sectors, 16-bit FAT size and root entry count, which
    // FAT32 requires to be 0.
    zero(sector, sector_bytes);
    // A jump to offset 0x5A, where the (zero) boot code area begins.
    sector[0] = 0xEB;
    sector[1] = 0x58;
    sector[2] = 0x90;
    copy(sector + bs_oem_name, oem_name, sizeof oem_name);
    store16_le(sector + bpb_bytes_per_sector, sector_bytes);
    sector[bpb_sectors_per_cluster] = static_cast<uint8_t>(geometry.sectors_per_cluster);
    store16_le(sector + bpb_reserved_sectors, fat_reserved_sectors);
    sector[bpb_fat_count] = fat_count;
    sector[bpb_media] = media_fixed_disk;
    store16_le(sector + bpb_sectors_per_track, sectors_per_track);
    store16_le(sector + bpb_heads, heads);
    store32_le(sector + bpb_hidden_sectors, esp_first_sector);
    store32_le(sector + bpb_total_sectors_32, esp_sectors);
    store32_le(sector + bpb_fat_size_32, geometry.fat_sectors);
    store32_le(sector + bpb_root_cluster, fat_root_cluster);
    store16_le(sector + bpb_fsinfo_sector, fat_fsinfo_sector);
    store16_le(sector + bpb_backup_boot_sector, fat_boot_backup_sector);
    sector[bs_drive_number] = first_hard_disk;
    sector[bs_boot_signature] = extended_boot_signature;
    store32_le(sector + bs_volume_id, volume_id);
    copy(sector + bs_volume_label, label, sizeof label);
    copy(sector + bs_fs_type, fs_type, sizeof fs_type);
    sector[signature_offset] = 0x55;
    sector[signature_offset + 1] = 0xAA;
}

void build_fsinfo_sector(uint8_t sector[sector_bytes]) {
    zero(sector, sector_bytes);
    store32_le(sector, fsinfo_lead_signature);
    store32_le(sector + fsinfo_struct_offset, fsinfo_struct_signature);
    store32_le(sector + fsinfo_free_count, fsinfo_unknown);
    store32_le(sector + fsinfo_next_free, fsinfo_unknown);
    // Stored little-endian, this puts 0x55 0xAA at bytes 510 and 511, as in the boot sector.
    store32_le(sector + fsinfo_trail_offset, fsinfo_trail_signature);
}

void build_first_fat_sector(uint8_t sector[sector_bytes]) {
    zero(sector, sector_bytes);
    store32_le(sector, fat_media_entry);
    store32_le(sector + 4, fat_end_of_chain);
    store32_le(sector + 8, fat_end_of_chain); // cluster 2: the root directory, one cluster
}

void build_root_directory_sector(uint8_t sector[sector_bytes]) {
    // The zero byte after the 32-byte label entry marks the end of the directory.
    zero(sector, sector_bytes);
    copy(sector, label, sizeof label);
    sector[sizeof label] = attribute_volume_label;
}

ErrorKind format_fat32(TargetDisk& target, RandomSource& random) {
    FatGeometry geometry;
    if (!choose_fat_geometry(esp_sectors, geometry)) return ErrorKind::NoSpaceLeft;
    build_fat_boot_sector(boot_sector, geometry, new_serial(random));
    build_fsinfo_sector(fsinfo_sector);

    // This must come before the four writes below, which it would otherwise erase.
    TRY(write_zeros(target, 0, fat_reserved_sectors));
    TRY(write_partition_sector(target, 0, boot_sector));
    TRY(write_partition_sector(target, fat_fsinfo_sector, fsinfo_sector));
    TRY(write_partition_sector(target, fat_boot_backup_sector, boot_sector));
    // The backup FSInfo sits as far behind the backup boot sector as the primary does behind
    // sector 0.
    TRY(write_partition_sector(target, fat_boot_backup_sector + fat_fsinfo_sector, fsinfo_sector));

    build_first_fat_sector(work_sector);
    for (uint32_t k = 0; k < fat_count; k++) {
        const uint64_t first = fat_reserved_sectors + uint64_t(k) * geometry.fat_sectors;
        TRY(write_partition_sector(target, first, work_sector));
        // Stale entries here would make clusters look allocated. A one-sector FAT gives a count of
        // 0 and writes nothing.
        TRY(write_zeros(target, first + 1, geometry.fat_sectors - 1));
    }

    build_root_directory_sector(work_sector);
    const uint32_t root = fat_root_directory_sector(geometry);
    TRY(write_partition_sector(target, root, work_sector));
    // The root directory owns its whole cluster, so old data in the rest of it could be read as
    // entries; 8-sector clusters need 7 more sectors cleared.
    TRY(write_zeros(target, root + 1, geometry.sectors_per_cluster - 1));
    return no_error;
}
