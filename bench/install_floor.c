/* The I/O floor of install: exactly the 512-byte writes that install makes, at the same
 * positions and in the same order (partition table, FAT32, ext3), one pwrite each, and nothing
 * else: no kernel calls of ours, no questions, no structures built. What install takes
 * beyond this program's time is the cost of its own work.
 *
 * usage: install_floor IMAGE   (the image's size gives the disk's sector count) */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { sector_bytes = 512, sectors_per_block = 8, blocks_per_group = 32768 };

static const uint64_t esp_first = 2048;
static const uint64_t root_first = 264192;

static int image;
static uint8_t sector[sector_bytes];
static uint64_t writes;

static void write_sector(uint64_t number) {
    if (pwrite(image, sector, sizeof sector, (off_t)(number * sector_bytes)) != sector_bytes) {
        perror("install_floor: pwrite");
        _exit(1);
    }
    writes++;
}

static void write_run(uint64_t first, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_sector(first + i);
}

static void write_block(uint64_t block) {
    write_run(root_first + block * sectors_per_block, sectors_per_block);
}

static void write_blocks(uint64_t first, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) write_block(first + i);
}

/* The partition table: sector 0, the loader, the primary array and header, the backup ones. */
static void partition_table(uint64_t n) {
    write_sector(0);
    write_run(34, 24);
    write_run(2, 32);
    write_sector(1);
    write_run(n - 33, 32);
    write_sector(n - 1);
}

/* FAT32 with its fixed geometry: 2 sectors per cluster, 1016 sectors per FAT. */
static void fat32(void) {
    const uint64_t fat = 1016, cluster = 2;
    write_run(esp_first, 32);
    write_sector(esp_first + 0);
    write_sector(esp_first + 1);
    write_sector(esp_first + 6);
    write_sector(esp_first + 7);
    write_run(esp_first + 32, 2 * fat);
    write_run(esp_first + 32 + 2 * fat, cluster);
}

static int has_copy(uint64_t g) {
    if (g <= 1) return 1;
    for (uint64_t base = 3; base <= 7; base += 2) {
        uint64_t power = base;
        while (power < g) power *= base;
        if (power == g) return 1;
    }
    return 0;
}

/* The ext3 order: bitmaps and inode tables of every group, the inodes, the directories,
 * the journal, then the superblock copies with their descriptors. */
static void ext3(uint64_t sectors) {
    uint64_t blocks = sectors / sectors_per_block;
    uint64_t groups = (blocks + blocks_per_group - 1) / blocks_per_group;
    uint64_t gd = (groups + 127) / 128;
    if (groups >= 2) {
        const uint64_t last = blocks - (groups - 1) * blocks_per_group;
        const uint64_t need = has_copy(groups - 1) ? gd + 99 : 98;
        if (last < need) {
            groups--;
            gd = (groups + 127) / 128;
        }
    }
    for (uint64_t g = 0; g < groups; g++) {
        const uint64_t base = has_copy(g) ? gd + 1 : 0;
        write_blocks(g * blocks_per_group + base, 34);
    }
    write_block(gd + 3);
    write_block(gd + 35);
    write_block(gd + 36);
    write_block(gd + 37);
    write_blocks(gd + 38, 11);
    write_blocks(gd + 50, 1012);
    write_block(gd + 49);
    for (uint64_t g = 0; g < groups; g++) {
        if (has_copy(g)) write_blocks(g * blocks_per_group, 1 + gd);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: install_floor IMAGE\n");
        return 2;
    }
    image = open(argv[1], O_RDWR | O_CLOEXEC);
    struct stat st;
    if (image < 0 || fstat(image, &st) != 0) {
        perror(argv[1]);
        return 1;
    }
    const uint64_t n = (uint64_t)st.st_size / sector_bytes;
    memset(sector, 0x5A, sizeof sector);
    partition_table(n);
    fat32();
    ext3(n - 264225);
    printf("%llu sectors written\n", (unsigned long long)writes);
    return 0;
}
