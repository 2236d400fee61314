// The whole install program over the fake kernel: every refusal of the installer with its
// message and status and nothing written, the output of a run byte for byte, the sectors
// each step writes and where the progress dots fall, and failed steps.
#include "installer/driver.h"

#include <functional>

#include "installer/settings.h"
#include "runtime/frame.h"
#include "tests/unit/installer/installer_support.h"

namespace {

// Drives run_install through its frame, with typed answers as the console input, and compares the
// output, the exit status and the sector writes the fake kernel recorded. answers is the input of
// a full run: the disk's name, root's password twice, the user's name, that user's password twice.
// InstallTest offers only the boot code, so a run that gets through formatting and mounting still
// ends with status 1 when copying finds a file missing; CompleteInstallTest adds those files and
// reaches 0. SetUp resets the fake kernel, and the loops over cases call it again before each
// case.
const std::string answers = "disk0\nroot-pw\nroot-pw\nalice\nalice-pw\nalice-pw\n";

// Ends in a blank and no line feed, as the typed name is shown on the same line.
std::string confirm_prompt(const std::string& name) {
    return "EVERYTHING ON " + name + " WILL BE ERASED. Type its name (" + name +
           ") to install, anything else cancels: ";
}

// Names are echoed and passwords are not: after "password for root: " only the line feed shows.
const std::string questions_shown =
    confirm_prompt("disk0") + "disk0\n" + "password for root: \nagain: \n" +
    "name of the first user: alice\n" + "password for alice: \nagain: \n";

// Opens with a line feed because the failure message before it doesn't end its line.
const std::string unknown_state = "\nthe disk is in an unknown state now, run install again\n";

// The program's status: what run_install returned, or the exit the fake kernel made (129
// at the end of input).
int64_t run(const std::string& argument, const std::string& input) {
    fake_kernel().console_input = input;
    int32_t returned = 0;
    const int64_t exited = status_of_exit([&] {
        returned = run_frame(install_settings, Text(argument.data(), argument.size()), run_install);
    });
    // -1000 from status_of_exit means no exit was made, so the value run_frame returned counts.
    // None of the statuses expected here (0, 1, 2, 129) can be mistaken for it.
    return exited == -1000 ? returned : exited;
}

bool nothing_written() {
    for (const FakeDisk& disk : fake_kernel().disks) {
        if (!disk.write_order.empty()) return false;
    }
    return true;
}

struct InstallTest : ::testing::Test {
    // Adds no disk, so each test decides which disks exist.
    void SetUp() override {
        fake_kernel_reset();
        put_boot_code();
    }
};

// ---- Refusals ----------------------------------------------------------------------------

struct RefusalCase {
    const char* what;
    // Runs after SetUp, so it can add a disk, take away a file or plan a failure on the fresh fake
    // kernel.
    std::function<void()> setup;
    std::string argument;
    std::string input;
    std::string output;
    int64_t status;
    bool unmount_called;
};

TEST_F(InstallTest, EachRefusalPrintsItsMessageAndWritesNothing) {
    const std::string shown_1g = "target: disk0, test disk, 1024 MB\n";
    const std::string wrong_size =
        "install: the BIOS boot code in /system has the wrong size, nothing was written\n";
    const std::string missing =
        "install: the BIOS boot code (/system/bios-*.bin) is missing, nothing was written\n";
    const auto one_disk = [] { add_disk("disk0", gib_sectors); };
    const auto list = [](const std::string& text) {
        return [text] {
            fake_kernel().disk_list_text = text;
            for (int i = 0; i < 4; i++) add_disk("d" + std::to_string(i), gib_sectors);
        };
    };
    const auto boot = [](std::string mbr, std::string loader) {
        return [mbr, loader] {
            put_boot_code(mbr, loader);
            add_disk("disk0", gib_sectors);
        };
    };
    const auto without = [](const char* path) {
        return [path] {
            fake_kernel().files.erase(path);
            add_disk("disk0", gib_sectors);
        };
    };
    const std::string mbr = fixture_sector_code(), loader = fixture_loader();
    const RefusalCase cases[] = {
        {"mbr short", boot(mbr.substr(1), loader), "disk0", answers, wrong_size, 1, false},
        {"mbr long", boot(mbr + "x", loader), "disk0", answers, wrong_size, 1, false},
        {"mbr empty", boot("", loader), "disk0", answers, wrong_size, 1, false},
        {"loader 12287", boot(mbr, loader.substr(1)), "disk0", answers, wrong_size, 1, false},
        {"loader 12289", boot(mbr, loader + "x"), "disk0", answers, wrong_size, 1, false},
        {"mbr missing", without("/system/bios-mbr.bin"), "nosuch", answers, missing, 1, false},
        {"loader missing", without("/system/bios-loader.bin"), "disk0", answers, missing, 1, false},
        {"both missing",
         [] {
             fake_kernel().files.clear();
             add_disk("disk0", gib_sectors);
         },
         "disk0", answers, missing, 1, false},
        {"mbr short, loader missing",
         [&] {
             fake_kernel().files.erase("/system/bios-loader.bin");
             fake_kernel().files["/system/bios-mbr.bin"] = "short";
             add_disk("disk0", gib_sectors);
         },
         "disk0", answers, wrong_size, 1, false},
        {"mbr a directory",
         [] {
             fake_kernel().files.erase("/system/bios-mbr.bin");
             fake_kernel().directories.insert("/system/bios-mbr.bin");
         },
         "disk0", answers, missing, 1, false},
        {"mbr read fails with invalid argument",
         [] {
             fake_fail(KernelCall::read_file, 1, ErrorKind::InvalidArgument);
             add_disk("disk0", gib_sectors);
         },
         "disk0", answers, wrong_size, 1, false},
        {"loader read fails with an I/O error",
         [] {
             fake_fail(KernelCall::read_file, 2, ErrorKind::IoError);
             add_disk("disk0", gib_sectors);
         },
         "disk0", answers, missing, 1, false},
        {"list fails",
         [] {
             fake_fail(KernelCall::list_disks, 1, ErrorKind::IoError);
             add_disk("disk0", gib_sectors);
         },
         "disk0", answers, "install: can't list the disks\n", 1, false},
        {"list over 2048 bytes", list("disk0 2097152 0 1 " + std::string(2048, 'x') + "\n"),
         "disk0", answers, "install: can't list the disks\n", 1, false},
        {"no disks", [] {}, "disk0", answers,
         "install: no such disk, see 'disks' on the Halvex system\n", 1, false},
        {"no such name", one_disk, "disk1", answers,
         "install: no such disk, see 'disks' on the Halvex system\n", 1, false},
        {"other case", one_disk, "DISK0", answers,
         "install: no such disk, see 'disks' on the Halvex system\n", 1, false},
        {"prefix", one_disk, "disk", answers,
         "install: no such disk, see 'disks' on the Halvex system\n", 1, false},
        {"blank inside", list("disk 0 2097152 0 1 x\n"), "disk 0", answers,
         "install: no such disk, see 'disks' on the Halvex system\n", 1, false},
        {"name only", list("disk0\n"), "disk0", answers, "install: that disk is read-only\n", 1,
         false},
        {"no writable field", list("disk0 2097152 0\n"), "disk0", answers,
         "install: that disk is read-only\n", 1, false},
        {"read-only", list("disk0 2097152 0 0 ro\n"), "disk0", answers,
         "install: that disk is read-only\n", 1, false},
        {"writable not exactly 1", list("disk0 2097152 0 yes x\n"), "disk0", answers,
         "install: that disk is read-only\n", 1, false},
        {"first of two names decides", list("disk0 2097152 0 0 a\ndisk0 2097152 0 1 b\n"), "disk0",
         answers, "install: that disk is read-only\n", 1, false},
        {"409599 sectors", list("disk0 409599 0 1 x\n"), "disk0", answers,
         "install: that disk is smaller than 200 MB\n", 1, false},
        {"sectors 12x", list("disk0 12x 0 1 x\n"), "disk0", answers,
         "install: that disk is smaller than 200 MB\n", 1, false},
        {"sectors -1", list("disk0 -1 0 1 x\n"), "disk0", answers,
         "install: that disk is smaller than 200 MB\n", 1, false},
        {"sectors over 64 bits", list("disk0 18446744073709551616 0 1 x\n"), "disk0", answers,
         "install: that disk is smaller than 200 MB\n", 1, false},
        {"sectors empty", list("disk0  0 1 x\n"), "disk0", answers,
         "install: that disk is smaller than 200 MB\n", 1, false},
        // A disk without mounted file systems is asked at once whether it holds the running
        // system: its unmount has nothing to undo, so every cancel below has made that call.
        {"cancelled: other case", one_disk, "disk0", "Disk0\n",
         shown_1g + confirm_prompt("disk0") + "Disk0\ncancelled, nothing was written\n", 1, true},
        {"cancelled: trailing blank", one_disk, "disk0", "disk0 \n",
         shown_1g + confirm_prompt("disk0") + "disk0 \ncancelled, nothing was written\n", 1, true},
        {"cancelled: empty", one_disk, "disk0", "\n",
         shown_1g + confirm_prompt("disk0") + "\ncancelled, nothing was written\n", 1, true},
        {"end of input at the confirmation", one_disk, "disk0", "dis",
         shown_1g + confirm_prompt("disk0") + "dis\ncancelled, nothing was written\n", 1, true},
        {"Ctrl-C at the confirmation",
         [] {
             add_disk("disk0", gib_sectors);
             fake_kernel().console_pauses = {0}; // typed once the question is asked
         },
         "disk0", "dis\x03",
         shown_1g + confirm_prompt("disk0") + "dis\ncancelled, nothing was written\n", 1, true},
        {"Ctrl-C typed before the first question", one_disk, "disk0", "\x03",
         "install: interrupted, nothing was written\n", 130, false},
        {"end of input at root's password", one_disk, "disk0", "disk0\nroot-pw\n",
         shown_1g + confirm_prompt("disk0") +
             "disk0\npassword for root: \nagain: \ncancelled, nothing was written\n",
         1, true},
        {"Ctrl-D at root's password", one_disk, "disk0", "disk0\n\x04",
         shown_1g + confirm_prompt("disk0") +
             "disk0\npassword for root: \ncancelled, nothing was written\n",
         1, true},
        {"end of input at the user name", one_disk, "disk0", "disk0\nroot-pw\nroot-pw\nRoot\n",
         shown_1g + confirm_prompt("disk0") +
             "disk0\npassword for root: \nagain: \nname of the first user: Root\n"
             "a lower-case letter, then letters, digits, - or _; not root\n"
             "name of the first user: \ncancelled, nothing was written\n",
         1, true},
        {"end of input at the user's password", one_disk, "disk0",
         "disk0\nroot-pw\nroot-pw\nalice\nalice-pw\nalice-pX\n",
         shown_1g + questions_shown +
             "the two don't match\npassword for alice: \ncancelled, nothing was written\n",
         1, true},
        {"Ctrl-C at the user's second password",
         [] {
             add_disk("disk0", gib_sectors);
             fake_kernel().console_pauses = {40}; // Ctrl-C typed at that question
         },
         "disk0", "disk0\nroot-pw\nroot-pw\nalice\nalice-pw\nali\x03",
         shown_1g + confirm_prompt("disk0") +
             "disk0\npassword for root: \nagain: \nname of the first user: alice\n"
             "password for alice: \nagain: \ncancelled, nothing was written\n",
         1, true},
        {"holds the running system: refused before any question",
         [] { add_disk("disk0", gib_sectors).holds_system = true; }, "disk0", answers,
         "install: disk0 holds the running system, it can't be installed onto, nothing was "
         "written\n",
         1, true},
        {"holds the running system and is mounted: refused after the answers",
         [] {
             FakeDisk& disk = add_disk("disk0", gib_sectors);
             disk.holds_system = true;
             disk.mounted = true;
         },
         "disk0", answers,
         "target: disk0, test disk, 1024 MB, has mounted file systems (they are unmounted "
         "first)\n" +
             questions_shown +
             "install: disk0 holds the running system, it can't be installed onto, nothing was "
             "written\n",
         1, true},
        {"unmount fails otherwise",
         [] {
             add_disk("disk0", gib_sectors);
             fake_fail(KernelCall::disk_unmount, 1, ErrorKind::IoError);
         },
         "disk0", answers, "install: disk0: can't unmount it, nothing was written\n", 1, true},
        {"an option is no disk name", one_disk, "--bogus", answers,
         "install: unknown option --bogus\nusage: install <disk> (see 'install -h')\n", 2, false},
    };
    for (const RefusalCase& c : cases) {
        SetUp();
        c.setup();
        EXPECT_EQ(run(c.argument, c.input), c.status) << c.what;
        EXPECT_EQ(fake_kernel().console_output, c.output) << c.what;
        EXPECT_TRUE(nothing_written()) << c.what;
        EXPECT_EQ(fake_calls(KernelCall::disk_unmount), c.unmount_called ? 1 : 0) << c.what;
        EXPECT_EQ(fake_calls(KernelCall::clock_ticks), 0) << c.what;
    }
}

TEST_F(InstallTest, ChecksTheBootCodeBeforeListingTheDisks) {
    fake_kernel().files.erase("/system/bios-loader.bin");
    EXPECT_EQ(run("nosuch", ""), 1);
    EXPECT_EQ(fake_calls(KernelCall::list_disks), 0);
    // Both boot files were read, while the disk list wasn't even asked for.
    EXPECT_EQ(fake_calls(KernelCall::read_file), 2);
}

TEST_F(InstallTest, ReadsTheLoaderOnlyAfterTheSectorCodeWasRight) {
    fake_kernel().files.clear();
    EXPECT_EQ(run("disk0", ""), 1);
    EXPECT_EQ(fake_calls(KernelCall::read_file), 1);
}

TEST_F(InstallTest, TheFrameAnswersHelpAndAMissingArgument) {
    EXPECT_EQ(run("-h", ""), 0);
    // rfind with position 0 finds the text only at the very start, so the rest of the help is left
    // open.
    EXPECT_EQ(fake_kernel().console_output.rfind("usage: install <disk>\nInstalls Halvex onto", 0),
              0u);
    SetUp();
    // An argument of blanks alone counts as missing and ends with status 2, apart from the 1 of a
    // refusal.
    EXPECT_EQ(run("  ", ""), 2);
    EXPECT_EQ(fake_kernel().console_output,
              "install: missing argument\nusage: install <disk> (see 'install -h')\n");
}

// ---- What is shown -----------------------------------------------------------------------

TEST_F(InstallTest, ShowsTheDiskAsTheListGivesIt) {
    // MB is sectors / 2048 rounded down: 411647 gives 200 and 411648 gives 201. The largest 64-bit
    // count gives 9007199254740991, so the sum must not multiply by 512 first, which would
    // overflow. "11" isn't exactly "1", so that disk isn't shown as mounted.
    const struct {
        std::string list, name, shown;
    } cases[] = {
        {"sdb 2097152 0 1\n", "sdb", "target: sdb, , 1024 MB\n"},
        {"sdb 2097152 0 1 \n", "sdb", "target: sdb, , 1024 MB\n"},
        {"sdb 409600 0 1 Big  USB stick \n", "sdb", "target: sdb, Big  USB stick , 200 MB\n"},
        {"sdb +409600 0 1 x\n", "sdb", "target: sdb, x, 200 MB\n"},
        {"sdb 411647 1 1 x\n", "sdb",
         "target: sdb, x, 200 MB, has mounted file systems (they are unmounted first)\n"},
        {"sdb 411648 11 1 x\n", "sdb", "target: sdb, x, 201 MB\n"},
        {"a 1 0 1\n\nsdb 18446744073709551615 0 1 huge\n", "sdb",
         "target: sdb, huge, 9007199254740991 MB\n"},
    };
    for (const auto& c : cases) {
        SetUp();
        // Only the text is set and no disk added: the run is cancelled before it touches a disk.
        fake_kernel().disk_list_text = c.list;
        EXPECT_EQ(run(c.name, "no\n"), 1) << c.list;
        EXPECT_EQ(fake_kernel().console_output,
                  c.shown + confirm_prompt(c.name) + "no\ncancelled, nothing was written\n")
            << c.list;
    }
}

TEST_F(InstallTest, ANameOfMoreThan32BytesCanNeverBeConfirmed) {
    const std::string name(33, 'n');
    add_disk(name, gib_sectors);
    // The name typed back is exact, yet at 33 bytes the run ends with status 1.
    EXPECT_EQ(run(name, name + "\n"), 1);
    EXPECT_TRUE(nothing_written());
}

// ---- A whole run ---------------------------------------------------------------------------

// Splits the output at the announcements and counts the writes of each step by where they
// land on the disk.
struct StepCounts {
    uint64_t partition = 0, fat = 0, root = 0;
};
StepCounts step_counts(const FakeDisk& disk) {
    StepCounts counts;
    // The last 33 sectors hold the backup partition table: 32 of entries and one header. On
    // 2097152 sectors they start at 2097119.
    const uint64_t backup = disk.sectors - 33;
    for (size_t i = 0; i < disk.write_order.size(); i++) {
        const uint64_t s = disk.write_order[i];
        // Sectors before 2048 and in the backup belong to the partitioning; 2048 to 264191 is the
        // EFI partition, 262144 sectors or 128 MB; what lies between that and the backup is
        // counted for the root.
        if (s < 2048 || s >= backup) {
            counts.partition++;
        } else if (s < 264192) {
            counts.fat++;
        } else {
            counts.root++;
        }
    }
    return counts;
}

// The number of sectors written when each dot was printed, from the order of the calls.
std::vector<uint64_t> dots_at() {
    const FakeKernel& k = fake_kernel();
    std::vector<uint64_t> at;
    uint64_t writes = 0;
    size_t write_index = 0, offset = 0;
    // calls and console_writes are walked together: each console_write in calls takes the next
    // length from console_writes, and offset is where its text starts in console_output. That ties
    // a piece of output to the number of sector writes made before it.
    for (const KernelCall call : k.calls) {
        if (call == KernelCall::disk_write_sector) writes++;
        if (call != KernelCall::console_write) continue;
        const size_t length = k.console_writes[write_index++];
        // Only a write of exactly "." is a dot, so full stops inside messages aren't counted.
        if (k.console_output.substr(offset, length) == ".") at.push_back(writes);
        offset += length;
    }
    return at;
}

TEST_F(InstallTest, OnOneGibWritesEachStepsSectorsWithTheDotsWhereTheyFall) {
    add_disk("disk0", gib_sectors);
    EXPECT_EQ(run("disk0", answers), 1);
    EXPECT_EQ(fake_kernel().console_output,
              "target: disk0, test disk, 1024 MB\n" + questions_shown + "partitioning" +
                  "\nformatting the EFI partition (FAT32).." + "\nformatting the root (ext3)" +
                  std::string(10, '.') + "\n" + "copying\n" +
                  "\ninstall: copying a file failed: not found" + unknown_state);
    const FakeDisk& disk = fake_kernel().disks[0];
    const StepCounts counts = step_counts(disk);
    EXPECT_EQ(counts.partition, 91u);
    EXPECT_EQ(counts.fat, 2070u);
    EXPECT_EQ(counts.root, 10192u);
    std::vector<uint64_t> expected;
    // One dot for each 1024 sectors, counted on through the steps and not from 0 in each: 12353
    // writes give 12 dots. Two fall within the first 2161 writes, thus in the FAT32 step, and ten
    // in the root step.
    for (uint64_t n = 1024; n <= 91 + 2070 + 10192; n += 1024) expected.push_back(n);
    EXPECT_EQ(dots_at(), expected);
    // Partition 2, the root, has to be mounted first, because "/target/boot" lies inside it.
    const std::vector<std::pair<uint64_t, std::string>> mounts = {{0, "2 /target"},
                                                                  {0, "1 /target/boot"}};
    EXPECT_EQ(fake_kernel().mounts, mounts);
    EXPECT_FALSE(disk.mounted);
}

TEST_F(InstallTest, WritesTheDiskNumberOfTheLineThatMatched) {
    fake_kernel().disk_list_text = "sda 4000000 1 1 system\n\nnoise\ndisk0 2097152 1 1 x\n";
    for (int i = 0; i < 4; i++) add_disk("d" + std::to_string(i), gib_sectors);
    fake_kernel().disks[3].mounted = true;
    EXPECT_EQ(run("disk0", answers), 1);
    for (int i : {0, 1, 2}) EXPECT_TRUE(fake_kernel().disks[i].write_order.empty()) << i;
    EXPECT_EQ(fake_kernel().disks[3].write_order.size(), 91u + 2070 + 10192);
    EXPECT_FALSE(fake_kernel().disks[3].mounted);
}

TEST_F(InstallTest, AMountedDiskIsShownSoAndUnmountedBeforeTheFirstWrite) {
    add_disk("disk0", gib_sectors).mounted = true;
    EXPECT_EQ(run("disk0", answers), 1);
    const auto& calls = fake_kernel().calls;
    const auto unmount = std::find(calls.begin(), calls.end(), KernelCall::disk_unmount);
    const auto first_write = std::find(calls.begin(), calls.end(), KernelCall::disk_write_sector);
    // If the unmount were never called, find would give the end and this would fail.
    EXPECT_LT(unmount, first_write);
    EXPECT_NE(fake_kernel().console_output.find(
                  ", 1024 MB, has mounted file systems (they are unmounted first)\n"),
              std::string::npos);
}

TEST_F(InstallTest, TheSmallestDiskIsAcceptedAndShownAs200Mb) {
    add_disk("disk0", smallest_disk_sectors);
    EXPECT_EQ(run("disk0", answers), 1);
    EXPECT_EQ(fake_kernel().console_output.rfind("target: disk0, test disk, 200 MB\n", 0), 0u);
    // Two mounts show that both partitions could be made and formatted at the smallest size; the
    // status 1 comes from copying, later.
    EXPECT_EQ(fake_kernel().mounts.size(), 2u);
}

// ---- Failed steps ------------------------------------------------------------------------------

TEST_F(InstallTest, AFailedWriteEndsItsStepWithThatStepsLines) {
    const std::string partitioning = "partitioning";
    const std::string fat = "\nformatting the EFI partition (FAT32)";
    const std::string root = "\nformatting the root (ext3)";
    // nth is the write that fails, and the rows sit on the edges of the steps: 91 is the last of
    // the partitioning, 92 the first of FAT32, 2161 its last, 2162 the first of the root, 12353
    // the very last. A dot follows a completed 1024th write: failing at 1024 shows none, at 1025
    // one, and at 7000 there are 6999 / 1024 = 6, two for FAT32 and four for the root.
    const struct {
        int nth;
        std::string before; // the output after the questions, up to the failure
        std::string step;
    } cases[] = {
        {1, partitioning, "writing the partition table"},
        {26, partitioning, "writing the partition table"},
        {91, partitioning, "writing the partition table"},
        {92, partitioning + fat, "formatting"},
        {1024, partitioning + fat, "formatting"},
        {1025, partitioning + fat + ".", "formatting"},
        {2161, partitioning + fat + "..", "formatting"},
        {2162, partitioning + fat + ".." + root, "formatting the root"},
        {7000, partitioning + fat + ".." + root + "....", "formatting the root"},
        {12353, partitioning + fat + ".." + root + std::string(10, '.'), "formatting the root"},
    };
    for (const auto& c : cases) {
        SetUp();
        add_disk("disk0", gib_sectors);
        fake_fail(KernelCall::disk_write_sector, c.nth, ErrorKind::IoError);
        EXPECT_EQ(run("disk0", answers), 1) << c.nth;
        EXPECT_EQ(fake_kernel().console_output,
                  "target: disk0, test disk, 1024 MB\n" + questions_shown + c.before +
                      "\ninstall: " + c.step + " failed: I/O error" + unknown_state)
            << c.nth;
        // The failing write isn't recorded, so nth - 1 also shows that nothing was written after
        // it.
        EXPECT_EQ(fake_kernel().disks[0].write_order.size(), static_cast<size_t>(c.nth - 1));
        EXPECT_TRUE(fake_kernel().mounts.empty()) << c.nth;
    }
}

TEST_F(InstallTest, AFailedMountEndsTheMountingStep) {
    const std::string formatted = "partitioning\nformatting the EFI partition (FAT32)..\n"
                                  "formatting the root (ext3)" +
                                  std::string(10, '.') + "\n";
    for (const int nth : {1, 2}) {
        SetUp();
        add_disk("disk0", gib_sectors);
        fake_fail(KernelCall::mount, nth, ErrorKind::NotSupported);
        EXPECT_EQ(run("disk0", answers), 1);
        EXPECT_EQ(fake_kernel().console_output,
                  "target: disk0, test disk, 1024 MB\n" + questions_shown + formatted +
                      "\ninstall: mounting the new partitions failed: not supported on this "
                      "machine" +
                      unknown_state);
        // Only mounts that worked are recorded: none when the first fails, one when the second
        // does. The call count below shows that nothing is mounted or retried after the failure.
        EXPECT_EQ(fake_kernel().mounts.size(), static_cast<size_t>(nth - 1));
        EXPECT_EQ(fake_calls(KernelCall::mount), nth);
    }
}

TEST_F(InstallTest, SeedsTheRandomSourceOnlyAfterTheUnmount) {
    add_disk("disk0", gib_sectors);
    EXPECT_EQ(run("disk0", answers), 1);
    const auto& calls = fake_kernel().calls;
    const auto unmount = std::find(calls.begin(), calls.end(), KernelCall::disk_unmount);
    const auto ticks = std::find(calls.begin(), calls.end(), KernelCall::clock_ticks);
    const auto seconds = std::find(calls.begin(), calls.end(), KernelCall::clock_seconds);
    EXPECT_LT(unmount, ticks);
    EXPECT_LT(ticks, seconds);
    EXPECT_EQ(fake_calls(KernelCall::clock_ticks), 1);
}

} // namespace

// ---- A complete installation -------------------------------------------------------------

struct CompleteInstallTest : InstallTest {
    void SetUp() override {
        // The base SetUp must come first: it resets the fake kernel and would wipe whatever was
        // added before it.
        InstallTest::SetUp();
        auto& k = fake_kernel();
        k.directories.insert("/EFI");
        k.directories.insert("/EFI/BOOT");
        k.files["/EFI/BOOT/BOOTX64.EFI"] = "loader";
        k.files["/system/kernel.bin"] = "kernel";
        add_disk("disk0", gib_sectors);
    }
};

TEST_F(CompleteInstallTest, EndsWithTheFileCountAndTheBootLine) {
    EXPECT_EQ(run("disk0", answers), 0);
    const std::string& out = fake_kernel().console_output;
    // The EFI loader and the kernel go to the boot partition, the two BIOS files to the root, each
    // counted once: four in all.
    const std::string tail = "copying\n"
                             "  /target/boot/EFI/BOOT/BOOTX64.EFI\n"
                             "  /target/boot/system/kernel.bin\n"
                             "  /target/system/bios-loader.bin\n"
                             "  /target/system/bios-mbr.bin\n"
                             "4 files installed on disk0. Remove the installation medium and "
                             "reboot; the disk boots on BIOS and UEFI machines.\n";
    // Without this check a shorter output would make the unsigned difference wrap round and substr
    // throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(fake_kernel().files["/target/system/users"],
              "root:0:0:/user/root:$fake$root-pw\nalice:1000:1000:/user/alice:$fake$alice-pw\n");
}

TEST_F(CompleteInstallTest, AFailedAccountsStepIsReportedWithItsText) {
    fake_fail(KernelCall::write_file, 1, ErrorKind::NoSpaceLeft);
    EXPECT_EQ(run("disk0", answers), 1);
    const std::string& out = fake_kernel().console_output;
    // Run again onto the same disk, it would fail the same way: a larger one is advised.
    const std::string tail = "\ninstall: writing /system/users failed: no space left\nthe disk "
                             "is in an unknown state now, and the system does not fit on it: run "
                             "install again onto a larger disk\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}
