// The kernel's disk list as the installer reads it: one DiskEntry per line, the line's position
// being the disk number that the disk calls take.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

struct DiskEntry {
    Text name;
    uint64_t sectors; // 0 when the field is missing or not a number that fits 64 bits
    bool mounted;     // the third field is exactly "1"
    bool writable;    // the fourth field is exactly "1"
    Text description; // the rest of the line, blanks included; empty when missing
};

// An unsigned decimal with one optional leading "+"; anything else gives 0.
uint64_t parse_sectors(Text field);

DiskEntry parse_disk_entry(Text line);

// The first line whose name equals `name` exactly, and its position among all lines
// (empty ones included). False when no line matches.
bool find_disk(Text list, Text name, DiskEntry& entry, uint64_t& number);
