// Reading the kernel's disk list: the sectors field, lines of odd shapes, and which line
// is the disk and what number it has.
#include "installer/disk_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how one field, one line and then a whole disk list are read. Broken fields give no error
// but zero sectors, false flags or an empty description; only a name that no line carries is
// reported, as not found. text and str convert between std::string and Text.
Text text(const std::string& s) {
    return Text(s.data(), s.size());
}
std::string str(Text t) {
    // Guards against null data, so that std::string isn't built from a null pointer.
    return std::string(t.data ? t.data : "", t.length);
}

TEST(ParseSectors, AcceptsOnlyDigitsAfterOnePlusThatFit64Bits) {
    // 0 stands for a field that can't be read as well as for a real 0, so callers can't tell them
    // apart. 18446744073709551615 is the largest 64-bit value; one more gives 0 and does not wrap.
    const struct {
        std::string field;
        uint64_t sectors;
    } cases[] = {
        {"409600", 409600},
        {"+409600", 409600},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", 0},
        {"99999999999999999999", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"-1", 0},
        {"++1", 0},
        {"12x", 0},
        {" 12", 0},
        {"1 2", 0},
        {"0x10", 0},
        {"١٢", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_sectors(text(c.field)), c.sectors) << c.field;
}

TEST(ParseDiskEntry, CutsAtMostFiveFieldsAndKeepsTheDescriptionsBlanks) {
    // One blank ends a field, so two in a row make an empty one: in "sdb  409600 0 1 d" the
    // sectors are empty and read as 0, "409600" and "0" become the flags, both false as neither is
    // exactly "1", and "1 d" is left as the description.
    const struct {
        std::string line;
        std::string name;
        uint64_t sectors;
        bool mounted, writable;
        std::string description;
    } cases[] = {
        {"sdb 2097152 0 1 USB stick  (8 GB) ", "sdb", 2097152, false, true, "USB stick  (8 GB) "},
        {"sdb 2097152 0 1", "sdb", 2097152, false, true, ""},
        {"sdb 2097152 1 1 x", "sdb", 2097152, true, true, "x"},
        {"sdb", "sdb", 0, false, false, ""},
        {"sdb 409600", "sdb", 409600, false, false, ""},
        {"sdb 409600 1", "sdb", 409600, true, false, ""},
        {"sdb 12x 0 1 d", "sdb", 0, false, true, "d"},
        {"sdb -1 0 1 d", "sdb", 0, false, true, "d"},
        {"sdb 409600 yes 1 d", "sdb", 409600, false, true, "d"},
        {"sdb 409600 0 11 d", "sdb", 409600, false, false, "d"},
        {"sdb 409600 0 true d", "sdb", 409600, false, false, "d"},
        {"sdb  409600 0 1 d", "sdb", 0, false, false, "1 d"},
        {"", "", 0, false, false, ""},
    };
    for (const auto& c : cases) {
        const DiskEntry entry = parse_disk_entry(text(c.line));
        EXPECT_EQ(str(entry.name), c.name) << c.line;
        EXPECT_EQ(entry.sectors, c.sectors) << c.line;
        EXPECT_EQ(entry.mounted, c.mounted) << c.line;
        EXPECT_EQ(entry.writable, c.writable) << c.line;
        EXPECT_EQ(str(entry.description), c.description) << c.line;
    }
}

TEST(FindDisk, NumbersEveryLineAndTakesTheFirstMatch) {
    const std::string list = "sda 100 1 1 system\n"
                             "\n"
                             "garbage\n"
                             "sdb 409600 0 0 first, read-only\r\n"
                             "sdb 409600 0 1 second\n"
                             "last 500000 0 1";
    const struct {
        std::string name;
        bool found;
        uint64_t number;
        std::string description;
    } cases[] = {
        {"sda", true, 0, "system"},
        {"garbage", true, 2, ""},
        {"sdb", true, 3, "first, read-only"},
        {"last", true, 5, ""},
        {"sd", false, 0, ""},
        {"sdb ", false, 0, ""},
        {"SDA", false, 0, ""},
        {"sdb 409600", false, 0, ""},
    };
    for (const auto& c : cases) {
        DiskEntry entry{};
        uint64_t number = 99;
        EXPECT_EQ(find_disk(text(list), text(c.name), entry, number), c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(number, c.number) << c.name;
        EXPECT_EQ(str(entry.description), c.description) << c.name;
    }
}

TEST(FindDisk, FindsNothingInAnEmptyList) {
    DiskEntry entry{};
    uint64_t number = 0;
    EXPECT_FALSE(find_disk(Text(), "sda", entry, number));
}

} // namespace
