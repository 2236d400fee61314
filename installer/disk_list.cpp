// Reading the disk list: lines cut into at most five blank-separated fields.
#include "installer/disk_list.h"

namespace {

constexpr size_t disk_fields = 5;
constexpr Text flag_set = "1";

} // namespace

// +2048 and 2048 both give 2048. A caller can't tell a real 0 from an unreadable field.
uint64_t parse_sectors(Text field) {
    if (!field.empty() && field.byte(0) == '+') field = text_slice(field, 1);
    uint64_t sectors = 0;
    return parse_decimal(field, sectors) ? sectors : 0;
}

DiskEntry parse_disk_entry(Text line) {
    Text fields[disk_fields];
    (void)split_fields(line, ' ', fields, disk_fields); // missing fields stay empty
    return DiskEntry{
        fields[0],
        parse_sectors(fields[1]),
        text_equal(fields[2], flag_set),
        text_equal(fields[3], flag_set),
        fields[4],
    };
}

// The position advances on skipped lines too, so a match on the third line gives number 2. entry
// and number are written only on a match and keep their old values otherwise.
bool find_disk(Text list, Text name, DiskEntry& entry, uint64_t& number) {
    LineSplitter lines = split_lines(list);
    Text line;
    for (uint64_t position = 0; lines.next(line); position++) {
        const DiskEntry candidate = parse_disk_entry(line);
        if (!text_equal(candidate.name, name)) continue;
        entry = candidate;
        number = position;
        return true;
    }
    return false;
}
