// The protective MBR, the GPT headers and entry array, and the order they are written in.
#include "installer/gpt.h"

#include "installer/crc32.h"
#include "runtime/byte_order.h"

namespace {

// ---- The protective MBR --------------------------------------------------------------

constexpr size_t mbr_entries_offset = 446;
// Four entries of this size fit between the boot code and the signature: 446 + 4 * 16 = 510.
constexpr size_t mbr_entry_bytes = 16;
constexpr size_t mbr_signature_offset = 510;
constexpr uint8_t mbr_type_gpt_protective = 0xEE;
constexpr uint8_t mbr_status_active = 0x80;
// The largest sector count an MBR entry holds; a bigger disk's protective entry says this.
constexpr uint64_t mbr_sectors_max = 0xFFFFFFFF;

// One MBR partition entry: status, first CHS, type, last CHS, first LBA, sector count.
struct MbrEntry {
    uint8_t status;
    uint8_t first_chs[3];
    uint8_t type;
    uint8_t last_chs[3];
    uint32_t first_sector;
    uint32_t sector_count;
};

// Stores the fields one by one at their on-disk offsets instead of copying the struct, so byte
// order is fixed here. The table starts at 446, which puts the first entry's 32-bit fields at 454
// and 458, neither a multiple of four.
void store_mbr_entry(uint8_t* p, const MbrEntry& entry) {
    p[0] = entry.status;
    for (size_t i = 0; i < 3; i++) p[1 + i] = entry.first_chs[i];
    p[4] = entry.type;
    for (size_t i = 0; i < 3; i++) p[5 + i] = entry.last_chs[i];
    store32_le(p + 8, entry.first_sector);
    store32_le(p + 12, entry.sector_count);
}

// ---- GPT entries -----------------------------------------------------------------------

// Type GUIDs in the GPT's mixed-endian form: the first three groups little-endian.
constexpr Guid esp_type = {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0,
                            0xC9, 0x3E, 0xC9, 0x3B}}; // C12A7328-F81F-11D2-BA4B-00A0C93EC93B
constexpr Guid linux_data_type = {{0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47, 0x8E, 0x79, 0x3D,
                                   0x69, 0xD8, 0x47, 0x7D,
                                   0xE4}}; // 0FC63DAF-8483-4772-8E79-3D69D8477DE4
constexpr Text esp_name = "Halvex boot";
constexpr Text root_name = "Halvex";

constexpr size_t entry_unique_guid_offset = 16;
constexpr size_t entry_first_lba_offset = 32;
constexpr size_t entry_last_lba_offset = 40;
constexpr size_t entry_name_offset = 56;
// 36 units of two bytes fill the entry exactly: 56 + 72 = 128. A name that uses all of them has no
// terminating zero.
constexpr size_t entry_name_units = 36;

// ---- GPT header --------------------------------------------------------------------------

constexpr uint8_t gpt_signature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr uint32_t gpt_revision_1_0 = 0x00010000;

// Byte offsets of the header fields (the UEFI "GPT Header" table).
constexpr size_t header_revision_offset = 8;
constexpr size_t header_size_offset = 12;
constexpr size_t header_crc_offset = 16;
constexpr size_t header_my_lba_offset = 24;
constexpr size_t header_alternate_lba_offset = 32;
constexpr size_t header_first_usable_offset = 40;
constexpr size_t header_last_usable_offset = 48;
constexpr size_t header_disk_guid_offset = 56;
constexpr size_t header_entries_lba_offset = 72;
constexpr size_t header_entry_count_offset = 80;
constexpr size_t header_entry_size_offset = 84;
// The last field used: 88 + 4 gives the 92 bytes of gpt_header_bytes, the length the header's CRC
// covers.
constexpr size_t header_entries_crc_offset = 88;

void zero(uint8_t* bytes, size_t length) {
    __builtin_memset(bytes, 0, length);
}

void store_guid(uint8_t* p, const Guid& guid) {
    __builtin_memcpy(p, guid.bytes, sizeof guid.bytes);
}

// The next code point of valid UTF-8 at `i`, which moves past it.
uint32_t next_code_point(Text text, size_t& i) {
    const uint8_t lead = text.byte(i++);
    if (lead < 0x80) return lead;
    // The lead byte alone decides how many continuation bytes follow, so the text must end on a
    // whole character; the loop below doesn't look at the length.
    const size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes. For C3 A9 that is 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    uint32_t code = lead & (0x3F >> extra);
    for (size_t k = 0; k < extra; k++) code = code << 6 | (text.byte(i++) & 0x3F);
    return code;
}

// UTF-8 to UTF-16LE, characters above U+FFFF as surrogate pairs; unused units stay zero.
void store_utf16_name(uint8_t* field, Text name) {
    size_t unit = 0;
    // `i` counts bytes and `unit` counts 16-bit units. The loop has no step of its own because
    // next_code_point advances `i` by one whole character.
    for (size_t i = 0; i < name.length && unit < entry_name_units;) {
        const uint32_t code = next_code_point(name, i);
        if (code < 0x10000) {
            store16_le(field + 2 * unit++, static_cast<uint16_t>(code));
        } else if (unit + 2 <= entry_name_units) {
            // U+1F600 gives v = 0xF600: the top ten bits, 0x3D, make 0xD83D and the low ten,
            // 0x200, make 0xDE00.
            const uint32_t v = code - 0x10000;
            store16_le(field + 2 * unit++, static_cast<uint16_t>(0xD800 | v >> 10));
            store16_le(field + 2 * unit++, static_cast<uint16_t>(0xDC00 | (v & 0x3FF)));
        } else {
            // With a single unit left a pair can't fit, so the name ends here rather than with
            // half a character.
            break;
        }
    }
}

// `last` is inclusive. Bytes 48 to 55, the attributes, and the unused part of the name are not
// written, so the caller must have zeroed the entry first.
void store_entry(uint8_t* p, const Guid& type, const Guid& unique, uint64_t first, uint64_t last,
                 Text name) {
    store_guid(p, type);
    store_guid(p + entry_unique_guid_offset, unique);
    store64_le(p + entry_first_lba_offset, first);
    store64_le(p + entry_last_lba_offset, last);
    store_utf16_name(p + entry_name_offset, name);
}

// Stops at the first failure; the sectors written before it keep their new contents.
ErrorKind write_sectors(TargetDisk& target, uint64_t first, const uint8_t* bytes, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
        TRY(write_sector(target, first + i, bytes + i * sector_bytes));
    }
    return no_error;
}

// The partition table's buffers live for the run, like the rest of the installer's.
uint8_t mbr_sector[sector_bytes];
// One buffer serves both headers in turn, so the primary must be on disk before the backup is
// built.
uint8_t header_sector[sector_bytes];
uint8_t entry_array[gpt_entry_array_bytes];

} // namespace

// Counts back from the end of the disk. With N = 1,000,000 the root ends at 999,966, the backup
// array takes 999,967 to 999,998 and the backup header 999,999. The subtractions are unsigned and
// would wrap on a tiny disk; a root of at least one sector needs N above 264,225.
GptLayout gpt_layout(uint64_t disk_sectors) {
    const uint64_t n = disk_sectors;
    return GptLayout{
        n - gpt_entry_array_sectors - 2,
        n - gpt_entry_array_sectors - 1,
        n - 1,
        static_cast<uint32_t>(n - 1 > mbr_sectors_max ? mbr_sectors_max : n - 1),
    };
}

// Must agree with the root entry's bounds: for N = 1,000,000 both 999,966 - 264,192 + 1 and N -
// 264,225 give 735,775.
uint64_t root_partition_sectors(uint64_t disk_sectors) {
    return disk_sectors - root_sectors_less_than_disk;
}

// The protective entry starts at sector 1 and claims the rest of the disk, so tools that know only
// the MBR see no free space. Its first CHS names sector 2 because CHS sectors count from 1.
void build_protective_mbr(uint8_t sector[sector_bytes], const uint8_t* boot_sector_code,
                          uint64_t disk_sectors) {
    zero(sector, sector_bytes);
    __builtin_memcpy(sector, boot_sector_code, boot_sector_code_bytes);
    // Bytes 440 to 445 stay zero: no disk signature.
    const MbrEntry protective = {0x00,
                                 {0x00, 0x02, 0x00},
                                 mbr_type_gpt_protective,
                                 {0xFF, 0xFF, 0xFF},
                                 1,
                                 gpt_layout(disk_sectors).protective_sectors};
    // Marked active and covering only sector 0, for BIOSes that boot only a disk with an
    // active entry; it describes no data.
    const MbrEntry active = {mbr_status_active, {0x00, 0x01, 0x00}, 0x00, {0x00, 0x01, 0x00}, 0, 1};
    store_mbr_entry(sector + mbr_entries_offset, protective);
    store_mbr_entry(sector + mbr_entries_offset + mbr_entry_bytes, active);
    // A BIOS looks for 0x55 then 0xAA in the last two bytes before it boots the sector.
    sector[mbr_signature_offset] = 0x55;
    sector[mbr_signature_offset + 1] = 0xAA;
}

void build_partition_entries(uint8_t array[gpt_entry_array_bytes], uint64_t disk_sectors,
                             const Guid& esp_guid, const Guid& root_guid) {
    // Zeroing comes first because a type GUID of all zeros marks an entry unused, which is what
    // the 126 entries after these two must be.
    zero(array, gpt_entry_array_bytes);
    // The EFI system partition ends right before the root: sectors 2048 to 264,191, which is
    // 262,144 in all.
    store_entry(array, esp_type, esp_guid, esp_first_sector, root_first_sector - 1, esp_name);
    store_entry(array + gpt_entry_bytes, linux_data_type, root_guid, root_first_sector,
                gpt_layout(disk_sectors).root_last_sector, root_name);
}

// Builds either copy from the same inputs. They differ in their own LBA, the other's LBA and the
// array's LBA, and therefore in their CRC.
void build_gpt_header(uint8_t sector[sector_bytes], GptCopy copy, uint64_t disk_sectors,
                      const Guid& disk_guid, uint32_t entries_crc) {
    const GptLayout layout = gpt_layout(disk_sectors);
    const bool primary = copy == GptCopy::Primary;
    zero(sector, sector_bytes);
    __builtin_memcpy(sector, gpt_signature, sizeof gpt_signature);
    store32_le(sector + header_revision_offset, gpt_revision_1_0);
    store32_le(sector + header_size_offset, gpt_header_bytes);
    store64_le(sector + header_my_lba_offset,
               primary ? gpt_header_sector : layout.backup_header_sector);
    store64_le(sector + header_alternate_lba_offset,
               primary ? layout.backup_header_sector : gpt_header_sector);
    // Usable space starts well after the primary array, which ends at sector 33, so no partition
    // may claim the sectors between.
    store64_le(sector + header_first_usable_offset, first_usable_sector);
    store64_le(sector + header_last_usable_offset, layout.root_last_sector);
    store_guid(sector + header_disk_guid_offset, disk_guid);
    store64_le(sector + header_entries_lba_offset,
               primary ? gpt_entries_first_sector : layout.backup_entries_first_sector);
    store32_le(sector + header_entry_count_offset, gpt_entry_count);
    store32_le(sector + header_entry_size_offset, gpt_entry_bytes);
    store32_le(sector + header_entries_crc_offset, entries_crc);
    // The header's own CRC is taken while its field is still zero.
    store32_le(sector + header_crc_offset, crc32(sector, gpt_header_bytes));
}

ErrorKind write_partition_table(TargetDisk& target, const BootCode& code, RandomSource& random) {
    build_protective_mbr(mbr_sector, code.sector_code, target.sectors);
    TRY(write_sector(target, 0, mbr_sector));
    // The count is in whole sectors; the division would drop a partial one at the end.
    TRY(write_sectors(target, boot_loader_first_sector, code.loader,
                      boot_loader_bytes / sector_bytes));

    const Guid esp_guid = new_guid(random);
    const Guid root_guid = new_guid(random);
    build_partition_entries(entry_array, target.sectors, esp_guid, root_guid);
    // Taken over all 128 entries, unused ones included, once both GUIDs are in place. Both headers
    // carry this value since the same array is written twice.
    const uint32_t entries_crc = crc32(entry_array, gpt_entry_array_bytes);
    const Guid disk_guid = new_guid(random);

    const GptLayout layout = gpt_layout(target.sectors);
    // Each array goes out before the header that points to it, so a failure in between doesn't
    // leave a new header describing entries not yet written.
    TRY(write_sectors(target, gpt_entries_first_sector, entry_array, gpt_entry_array_sectors));
    build_gpt_header(header_sector, GptCopy::Primary, target.sectors, disk_guid, entries_crc);
    TRY(write_sector(target, gpt_header_sector, header_sector));
    TRY(write_sectors(target, layout.backup_entries_first_sector, entry_array,
                      gpt_entry_array_sectors));
    build_gpt_header(header_sector, GptCopy::Backup, target.sectors, disk_guid, entries_crc);
    TRY(write_sector(target, layout.backup_header_sector, header_sector));
    return no_error;
}
