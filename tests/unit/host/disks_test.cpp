// HALVEX_DISKS and the disk calls on image files: strict parsing, the list's lines, the
// 512-byte writes and their refusals, unmounting, and fault injection on the writes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tests/unit/host/host_fixture.h"

namespace {

// Configures the host with image files as disks, calls the disk operations by number and checks
// both the returned result and the bytes left in the files. A disk's number is its position in the
// setting, from 0. The disk list and its mounted flags belong to the host and last from one call
// to the next, so a test configures first, and configuring again replaces the list.
struct DisksTest : HostKernelTest {
    std::string configure_disks(const std::string& disks, const char* faults = nullptr) {
        HostSettings settings;
        settings.root = root.c_str();
        settings.faults = faults;
        settings.disks = disks.c_str();
        return host_kernel_configure(settings);
    }
    // A sparse image file of `bytes` bytes below the test directory.
    std::string image(const std::string& name, off_t bytes) {
        const std::string path = host_path(name);
        std::ofstream(path, std::ios::binary).close();
        // Extending the empty file makes it read as zeros, which lets later checks spot a stray
        // write.
        EXPECT_EQ(truncate(path.c_str(), bytes), 0);
        return path;
    }
    // An error and an empty list both come back as "", so a test that must tell them apart passes
    // `result` to get the raw value.
    std::string list(size_t capacity = list_disks_bytes, int64_t* result = nullptr) {
        std::string buffer(capacity, '\0');
        const int64_t r = call(KernelCall::list_disks, address_of(buffer.data()), capacity);
        if (result) *result = r;
        return r < 0 ? "" : buffer.substr(0, static_cast<size_t>(r));
    }
    // The call gets an address but no length, so `bytes` must hold at least 512 bytes.
    int64_t write_sector(uint64_t disk, uint64_t sector, const std::string& bytes) {
        return call(KernelCall::disk_write_sector, disk, sector, address_of(bytes.data()));
    }
};

// A disk without a description of its own is described by its image file's name.
TEST_F(DisksTest, ListsLinesNameSectorsMountedWritableDescription) {
    const std::string a = image("a.img", 1 << 20), b = image("b.img", 409600 * 512 + 100);
    const std::string c = image("c.img", 1 << 20), d = image("d.img", 1 << 19);
    ASSERT_EQ(configure_disks("disk0=" + a + ":desc=USB stick  8 GB " + ",sys=" + b +
                              ":ro:mounted:system:desc=the running: system" + ",bare=" + c +
                              ",m=" + d + ":mounted"),
              "");
    EXPECT_EQ(list(), "disk0 2048 0 1 USB stick  8 GB \n"
                      "sys 409600 1 0 the running: system\n"
                      "bare 2048 0 1 c.img\n"
                      "m 1024 1 1 d.img\n");
}

TEST_F(DisksTest, AnEmptySettingHasNoDisks) {
    ASSERT_EQ(configure_disks(""), "");
    int64_t result = 0;
    EXPECT_EQ(list(list_disks_bytes, &result), "");
    EXPECT_EQ(result, 0);
}

TEST_F(DisksTest, MalformedSettingsStopTheHostWithTheEntryQuoted) {
    const std::string a = image("a.img", 1 << 20);
    // Besides missing parts, these cover an empty, repeated, unknown or uppercase flag, an empty
    // entry between or beside commas, and control characters in a name or description.
    for (const std::string& setting : std::vector<std::string>{
             "disk0", "=" + a, "disk0=", "disk0=:ro", "two words=" + a, "d=" + a + ":",
             "d=" + a + ":rw", "d=" + a + ":ro:", "d=" + a + ":ro:ro", "d=" + a + ":RO",
             "d=" + a + ",", "," + ("d=" + a), "d=" + a + ",,e=" + a, "d=" + a + ":desc=a\tb",
             "d\n=" + a}) {
        const std::string problem = configure_disks(setting);
        EXPECT_EQ(problem.rfind("HALVEX_DISKS: ", 0), 0u) << setting;
        EXPECT_NE(problem.find("'"), std::string::npos) << setting;
        int64_t result = 0;
        // Settings such as "d=...," begin with a valid entry, yet even that disk is not kept.
        EXPECT_EQ(list(list_disks_bytes, &result), "") << setting;
        EXPECT_EQ(result, 0) << "no disk stays in force after " << setting;
    }
}

TEST_F(DisksTest, AnImageThatCannotBeOpenedStopsTheHost) {
    make_dir("dir");
    const std::string ro = image("ro.img", 4096);
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    for (const std::string& setting : {"d=" + host_path("missing.img"), "d=" + host_path("dir"),
                                       "d=" + host_path("dir") + ":ro"}) {
        const std::string problem = configure_disks(setting);
        EXPECT_EQ(problem.rfind("HALVEX_DISKS: disk 'd': image '", 0), 0u) << problem;
    }
    // Root may open a file for writing despite mode 0444, so this check is skipped for it.
    if (geteuid() != 0) EXPECT_NE(configure_disks("d=" + ro), "");
    EXPECT_EQ(configure_disks("d=" + ro + ":ro"), "");
}

TEST_F(DisksTest, AListThatDoesNotFitIsTooLarge) {
    const std::string a = image("a.img", 1 << 20);
    ASSERT_EQ(configure_disks("d=" + a + ":desc=" + std::string(100, 'x')), "");
    int64_t result = 0;
    // The line is "d 2048 0 1 " with 11 characters, 100 of description and a newline: 112 bytes,
    // one more than this capacity.
    EXPECT_EQ(list(111, &result), "");
    EXPECT_EQ(kind_of(result), ErrorKind::TooLarge);
    EXPECT_EQ(list(112, &result).size(), 112u);
}

TEST_F(DisksTest, WritesASectorAtItsPlaceAndNothingElse) {
    const std::string a = image("a.img", 8 * 512);
    ASSERT_EQ(configure_disks("d=" + a), "");
    // Different halves reveal a sector written shifted or in the wrong order. Sector 7, used
    // below, is the last of the eight.
    const std::string bytes = std::string(256, 'A') + std::string(256, 'B');
    EXPECT_EQ(write_sector(0, 3, bytes), 0);
    EXPECT_EQ(write_sector(0, 7, bytes), 0);
    const std::string content = get("a.img");
    ASSERT_EQ(content.size(), 8u * 512);
    EXPECT_EQ(content.substr(3 * 512, 512), bytes);
    EXPECT_EQ(content.substr(7 * 512, 512), bytes);
    EXPECT_EQ(content.substr(0, 3 * 512), std::string(3 * 512, '\0'));
    EXPECT_EQ(content.substr(4 * 512, 3 * 512), std::string(3 * 512, '\0'));
}

TEST_F(DisksTest, RefusesWritesToUnknownReadOnlyOrTooShortDisks) {
    // a.img is one byte short of nine sectors, so sector 8 is incomplete and must be refused, not
    // written in part.
    const std::string a = image("a.img", 8 * 512 + 511), b = image("b.img", 8 * 512);
    ASSERT_EQ(configure_disks("d=" + a + ",r=" + b + ":ro"), "");
    const std::string bytes(512, 'x');
    EXPECT_EQ(kind_of(write_sector(2, 0, bytes)), ErrorKind::NotFound);
    EXPECT_EQ(kind_of(write_sector(UINT64_MAX, 0, bytes)), ErrorKind::NotFound);
    EXPECT_EQ(kind_of(write_sector(1, 0, bytes)), ErrorKind::ReadOnlyFileSystem);
    EXPECT_EQ(kind_of(write_sector(0, 8, bytes)), ErrorKind::InvalidArgument);
    // This sector number times 512 does not fit in 64 bits; a wrapped offset must not pass as a
    // place on the disk.
    EXPECT_EQ(kind_of(write_sector(0, UINT64_MAX, bytes)), ErrorKind::InvalidArgument);
    EXPECT_EQ(kind_of(call(KernelCall::disk_write_sector, 0, 0, 0x10)), ErrorKind::InvalidArgument);
    // 512 bytes from here would run past the end of the address space, while 0x10 above is simply
    // not readable.
    EXPECT_EQ(kind_of(call(KernelCall::disk_write_sector, 0, 0, UINT64_MAX - 100)),
              ErrorKind::InvalidArgument);
    EXPECT_EQ(get("a.img"), std::string(8 * 512 + 511, '\0'));
    EXPECT_EQ(get("b.img"), std::string(8 * 512, '\0'));
}

// A program memory reached only through read() and write(), as the runner's is: the sector
// goes through GuestMemory's copying form of write_to_file.
struct CopiedMemory final : GuestMemory {
    // Cleared by the test to make later reads fail as an unreadable address would.
    bool readable = true;
    bool read(uint64_t address, void* out, size_t length) override {
        if (readable) std::memcpy(out, reinterpret_cast<const void*>(address), length);
        return readable;
    }
    // Writing a sector only reads program memory, so refusing here does not disturb the call.
    bool write(uint64_t, const void*, size_t) override { return false; }
};

TEST_F(DisksTest, AMemoryThatOnlyCopiesWritesTheSameSectors) {
    const std::string a = image("a.img", 4 * 512);
    ASSERT_EQ(configure_disks("d=" + a), "");
    CopiedMemory memory;
    const std::string bytes(512, 'c');
    // The lambda holds memory by reference, so clearing readable between the two calls affects the
    // second.
    const auto write = [&] {
        return host_kernel_call(memory, static_cast<uint64_t>(KernelCall::disk_write_sector), 0, 2,
                                address_of(bytes.data()), 0);
    };
    EXPECT_EQ(write(), 0);
    memory.readable = false;
    EXPECT_EQ(kind_of(write()), ErrorKind::InvalidArgument);
    EXPECT_EQ(get("a.img"), std::string(1024, '\0') + bytes + std::string(512, '\0'));
}

TEST_F(DisksTest, UnmountClearsTheMountedFlagButNotOnTheSystemDisk) {
    const std::string a = image("a.img", 4096), b = image("b.img", 4096);
    ASSERT_EQ(configure_disks("m=" + a + ":mounted,s=" + b + ":mounted:system"), "");
    EXPECT_EQ(call(KernelCall::disk_unmount, 0), 0);
    EXPECT_EQ(kind_of(call(KernelCall::disk_unmount, 1)), ErrorKind::DiskInUse);
    EXPECT_EQ(kind_of(call(KernelCall::disk_unmount, 2)), ErrorKind::NotFound);
    EXPECT_EQ(list(), "m 8 0 1 a.img\ns 8 1 1 b.img\n");
}

// One image is one disk: under a second name, by another spelling of its path, through a
// link or a hard link, the flags of the first (":system", ":ro") would not hold.
TEST_F(DisksTest, TwoEntriesNamingOneImageStopTheHost) {
    const std::string a = image("a.img", 4096), b = image("b.img", 4096);
    ASSERT_EQ(symlink(a.c_str(), host_path("link.img").c_str()), 0);
    ASSERT_EQ(::link(a.c_str(), host_path("hard.img").c_str()), 0);
    const std::string spelled = host_path(".") + "/./a.img";
    for (const std::string& second : {a, spelled, host_path("link.img"), host_path("hard.img")}) {
        for (const std::string& flags : {":system", ":ro", ""}) {
            const std::string problem =
                configure_disks("sys=" + a + flags + ",o=" + b + ",disk1=" + second);
            EXPECT_EQ(problem.rfind("HALVEX_DISKS: disks 'sys' and 'disk1' name one image", 0), 0u)
                << second << flags << ": " << problem;
            EXPECT_EQ(list(), "") << "no disk stays in force";
        }
    }
}

// The host's own refusals back the installer's: no program writes a sector of the running
// system's disk or of a read-only one, nor mounts the running system's partitions again.
TEST_F(DisksTest, NoSectorOfTheSystemDiskOrAReadOnlyDiskIsWritten) {
    const std::string s = image("s.img", 8 * 512), r = image("r.img", 8 * 512);
    ASSERT_EQ(configure_disks("s=" + s + ":system,r=" + r + ":ro"), "");
    const std::string bytes(512, 'x');
    EXPECT_EQ(kind_of(write_sector(0, 0, bytes)), ErrorKind::DiskInUse);
    EXPECT_EQ(kind_of(write_sector(1, 0, bytes)), ErrorKind::ReadOnlyFileSystem);
    const std::string path = "/target";
    EXPECT_EQ(kind_of(call(KernelCall::mount, 0, 1, address_of(path.data()), path.size())),
              ErrorKind::DiskInUse);
    EXPECT_EQ(get("s.img"), std::string(8 * 512, '\0'));
    EXPECT_EQ(get("r.img"), std::string(8 * 512, '\0'));
}

// ":" and "," end an image path: where the longer text names a file, that file was meant,
// and the setting cannot name it.
TEST_F(DisksTest, AnImagePathHoldingAColonOrACommaIsRefusedWithTheCharactersNamed) {
    const std::string z = image("z", 4096);
    const std::string colon = image("z:mounted", 4096), comma = image("y,e=x", 4096);
    (void)colon;
    (void)comma;
    const std::string y = image("y", 4096);
    for (const std::string& setting :
         {"disk0=" + z + ":mounted", "disk0=" + y + ",e=x", "disk0=" + host_path("y,e=x")}) {
        const std::string problem = configure_disks(setting);
        EXPECT_NE(problem.find("':' and ',' end an image path"), std::string::npos)
            << setting << ": " << problem;
        EXPECT_EQ(list(), "") << setting;
    }
    const std::string missing = configure_disks("disk0=" + host_path("a:b.img"));
    EXPECT_NE(missing.find("an image path holds no ':' or ','"), std::string::npos) << missing;
}

TEST_F(DisksTest, MountFindsNoPartitionOnAnImageWithoutAGpt) {
    const std::string a = image("a.img", 4096);
    // The image is all zeros, so it has no GPT header to find a partition through.
    ASSERT_EQ(configure_disks("d=" + a), "");
    const std::string path = "/target";
    EXPECT_EQ(kind_of(call(KernelCall::mount, 0, 2, address_of(path.data()), path.size())),
              ErrorKind::FileSystemCorrupt);
}

TEST_F(DisksTest, FaultInjectionFailsTheNthWriteWithoutWritingIt) {
    const std::string a = image("a.img", 4 * 512);
    // The fault hits the second call alone: sector 1 keeps its zeros, and the third write
    // succeeds.
    ASSERT_EQ(configure_disks("d=" + a, "disk_write_sector:2:IoError"), "");
    const std::string bytes(512, 'z');
    EXPECT_EQ(write_sector(0, 0, bytes), 0);
    EXPECT_EQ(kind_of(write_sector(0, 1, bytes)), ErrorKind::IoError);
    EXPECT_EQ(write_sector(0, 2, bytes), 0);
    EXPECT_EQ(get("a.img"), std::string(512, 'z') + std::string(512, '\0') + std::string(512, 'z') +
                                std::string(512, '\0'));
}

} // namespace
