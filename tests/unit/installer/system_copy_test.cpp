// The system copy over the fake kernel: which listing lines name a file to copy, and one
// table of running systems with the tree, the printed lines and the count each gives.
#include "installer/system_copy.h"

#include <functional>
#include <vector>

#include "tests/unit/installer/installer_support.h"

namespace {

// Tests the copy of a running system to /target, first the rule that picks a file name out of one
// listing line, then whole copies. Each CopyCase changes the fake system built by
// running_system_files, and one loop runs copy_system and compares the printed lines, the failed
// step, the error kind and the count. The remaining tests look at file contents, deep and large
// trees, and a write that fails. The state is all in the fake kernel, so a case must reset it
// before changing it.
struct LineCase {
    const char* line;
    bool system_tree; // the "/system" skip list applies
    const char* name; // "" when the line is passed over
};

TEST(FileToCopy, PassesOverEveryLineThatNamesNoPlainFileToCopy) {
    const Text skips[] = {"initrd.img", "kernel.bin"};
    // A line is a kind, two unsigned 64-bit numbers and a name that runs to the end, blanks
    // included. One leading plus is allowed, and 2^64 is refused where 2^64 - 1 passes. The .old
    // ending and the skip list ignore case; a name that is nothing but ".old" is kept. A
    // lower-case d marks a directory, while D doesn't.
    const LineCase cases[] = {
        {"f 10 20 bios-mbr.bin", true, "bios-mbr.bin"},
        {"f 10 20 name with blanks", true, "name with blanks"},
        {"f +10 +20 a", false, "a"},
        {"f 18446744073709551615 0 a", false, "a"},
        {"f 18446744073709551616 0 a", false, ""},
        {"f 10 20", false, ""},
        {"f  20 a", false, ""},
        {"f + 20 a", false, ""},
        {"f - 20 a", false, ""},
        {"f -1 20 a", false, ""},
        {"f ++1 20 a", false, ""},
        {"f 1x 20 a", false, ""},
        {"f 10 2.5 a", false, ""},
        {"d 0 0 sub", false, ""},
        {"D 0 0 sub", false, "sub"},
        {"f 1 1 notes.old", false, ""},
        {"f 1 1 a.OLD", false, ""},
        {"f 1 1 x.Old", false, ""},
        {"f 1 1 .old", false, ".old"},
        {"f 1 1 old", false, "old"},
        {"f 1 1 KERNEL.BIN", true, ""},
        {"f 1 1 Initrd.Img", true, ""},
        {"f 1 1 kernel.bin", false, "kernel.bin"},
        {"f 1 1 kernel.bin2", true, "kernel.bin2"},
    };
    for (const LineCase& c : cases) {
        const Text line(c.line, strlen(c.line));
        // Outside the top of /system there is no skip list, so a file named kernel.bin is copied
        // there like any other.
        const Text name =
            file_to_copy(line, c.system_tree ? skips : nullptr, c.system_tree ? 2 : 0);
        EXPECT_EQ(std::string(name.data, name.length), c.name) << c.line;
    }
}

// ---- Whole copies -------------------------------------------------------------------------

void running_system_files() {
    auto& k = fake_kernel();
    for (const char* dir : {"/EFI", "/EFI/BOOT", "/system", "/system/sub", "/apps", "/user"}) {
        k.directories.insert(dir);
    }
    k.files["/EFI/BOOT/BOOTX64.EFI"] = "uefi loader";
    k.files["/system/kernel.bin"] = "the kernel";
    k.files["/system/KERNEL.BIN"] = "another kernel";
    k.files["/system/initrd.img"] = "ram disk";
    k.files["/system/notes.old"] = "old notes";
    k.files["/system/a.OLD"] = "old a";
    k.files["/system/.old"] = "four bytes";
    k.files["/system/version.txt"] = "1.0";
    k.files["/system/sub/deep"] = "copied too";
    k.files["/apps/vemmit"] = "editor";
    k.files["/user/readme"] = "hello";
}

struct CopyCase {
    const char* what;
    std::function<void()> change;     // applied to the running system of running_system_files
    std::vector<std::string> printed; // the destinations, in order
    // Compared when the copy succeeds; the 0 in failing cases is a filler.
    uint64_t files;
    std::string failed_step; // "" when the copy succeeds
    ErrorKind kind;
};

// The kernel is copied to the boot partition, which is why the skip list leaves it out of
// /target/system.
const std::vector<std::string> boot_lines = {"/target/boot/EFI/BOOT/BOOTX64.EFI",
                                             "/target/boot/system/kernel.bin"};
// A directory's plain files come first, then its subdirectories.
const std::vector<std::string> system_lines = {
    "/target/system/.old", "/target/system/bios-loader.bin", "/target/system/bios-mbr.bin",
    "/target/system/version.txt", "/target/system/sub/deep"};

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The slash added to the prefix keeps a sibling such as /apps2 from matching /apps. erase returns
// the next iterator, which keeps the loop valid while it removes.
void remove_tree(const std::string& tree) {
    auto& k = fake_kernel();
    for (auto it = k.files.begin(); it != k.files.end();) {
        it = it->first.rfind(tree + "/", 0) == 0 ? k.files.erase(it) : std::next(it);
    }
    k.directories.erase(tree);
}

// Gives /boot its own loader and kernel beside those of the root, so that both sources exist at
// once.
void boot_partition_source() {
    auto& k = fake_kernel();
    for (const char* dir : {"/boot", "/boot/system", "/boot/EFI", "/boot/EFI/BOOT"}) {
        k.directories.insert(dir);
    }
    k.files["/boot/EFI/BOOT/BOOTX64.EFI"] = "loader from boot";
    k.files["/boot/system/kernel.bin"] = "kernel from boot";
}

// Must stay below boot_lines and system_lines, whose contents are copied in during static
// initialisation; the lambdas run later, inside the test. Of the list_dir calls, the first is for
// /system and the second for /system/sub, hence the numbers passed to fake_fail. The 245-byte name
// still fits as a source path (6 + 245 = 251), but behind /target/user/ it comes to 258 bytes and
// breaks the 256 limit. It sorts before readme, which is therefore not copied.
const std::vector<CopyCase> copy_cases = {
    {"a whole running system", [] {},
     joined({boot_lines, system_lines, {"/target/apps/vemmit", "/target/user/readme"}}), 9, "",
     no_error},
    {"no /apps", [] { remove_tree("/apps"); },
     joined({boot_lines, system_lines, {"/target/user/readme"}}), 8, "", no_error},
    {"every tree empty or missing",
     [] {
         for (const char* tree : {"/system", "/apps", "/user"}) remove_tree(tree);
         // The kernel goes back because the boot files are required, whereas a missing tree is not
         // an error.
         fake_kernel().files["/system/kernel.bin"] = "k";
     },
     boot_lines, 2, "", no_error},
    {"boot files from /boot when /boot/system is a directory", boot_partition_source,
     joined({boot_lines, system_lines, {"/target/apps/vemmit", "/target/user/readme"}}), 9, "",
     no_error},
    {"/boot/system a plain file",
     [] {
         // With /boot/system not a directory, the boot files come from /EFI and /system as usual.
         fake_kernel().directories.insert("/boot");
         fake_kernel().files["/boot/system"] = "not a directory";
     },
     joined({boot_lines, system_lines, {"/target/apps/vemmit", "/target/user/readme"}}), 9, "",
     no_error},
    {"a missing UEFI loader",
     [] { fake_kernel().files.erase("/EFI/BOOT/BOOTX64.EFI"); },
     {},
     0,
     "copying a file",
     ErrorKind::NotFound},
    {"a missing kernel",
     [] { fake_kernel().files.erase("/system/kernel.bin"); },
     {"/target/boot/EFI/BOOT/BOOTX64.EFI"},
     0,
     "copying a file",
     ErrorKind::NotFound},
    {"/boot/system present but its kernel missing",
     [] {
         // /system/kernel.bin still exists here, so the failure shows that once /boot/system is
         // chosen there is no falling back for single files.
         boot_partition_source();
         fake_kernel().files.erase("/boot/system/kernel.bin");
     },
     {"/target/boot/EFI/BOOT/BOOTX64.EFI"},
     0,
     "copying a file",
     ErrorKind::NotFound},
    {"a target directory made already",
     [] { fake_kernel().directories.insert("/target/apps"); },
     {},
     0,
     "creating a directory",
     ErrorKind::AlreadyExists},
    {"a listing longer than the listing arena",
     [] {
         const std::string name(200, 'p');
         // Adds files until the names alone fill the arena. No line from /apps is expected, so a
         // listing has to fit whole before its first file is copied.
         for (size_t i = 0; i * 200 < large_listing_bytes; i++) {
             fake_kernel().files["/apps/" + name + std::to_string(i)] = "";
         }
     },
     joined({boot_lines, system_lines}), 0, "listing a directory", ErrorKind::TooLarge},
    {"/user's subdirectories are left to the accounts step",
     [] {
         fake_kernel().directories.insert("/user/alice");
         fake_kernel().files["/user/alice/notes"] = "a home of the running system";
     },
     joined({boot_lines, system_lines, {"/target/apps/vemmit", "/target/user/readme"}}), 9, "",
     no_error},
    {"a subdirectory that vanishes before it is listed",
     [] { fake_fail(KernelCall::list_dir, 2, ErrorKind::NotFound); },
     joined({boot_lines,
             {"/target/system/.old", "/target/system/bios-loader.bin",
              "/target/system/bios-mbr.bin", "/target/system/version.txt"}}),
     0, "listing a directory", ErrorKind::NotFound},
    {"a tree that cannot be read", [] { fake_fail(KernelCall::list_dir, 1, ErrorKind::IoError); },
     boot_lines, 0, "listing a directory", ErrorKind::IoError},
    {"a name that makes the path longer than 256 bytes",
     [] { fake_kernel().files["/user/" + std::string(245, 'n')] = "x"; },
     joined({boot_lines, system_lines, {"/target/apps/vemmit"}}), 0, "copying a file",
     ErrorKind::TooLarge},
};

struct SystemCopyTest : ::testing::Test {
    void SetUp() override {
        fake_kernel_reset();
        put_boot_code();
        running_system_files();
        // Just the two directories that must exist beforehand. copy_system makes the ones below
        // them and fails with AlreadyExists if it finds one there.
        fake_kernel().directories.insert("/target");
        fake_kernel().directories.insert("/target/boot");
    }
};

std::string printed_lines(const std::vector<std::string>& destinations) {
    std::string text;
    for (const std::string& d : destinations) text += "  " + d + "\n";
    return text;
}

// The console text is compared whole, so a missing, extra or reordered line fails. A file's line
// appears after its copy has succeeded: with the kernel missing, the loader's line is the last.
TEST_F(SystemCopyTest, EachRunningSystemGivesItsTreeLinesAndCount) {
    for (const CopyCase& c : copy_cases) {
        // Each case needs a fresh system, and its change has to follow, since the reset would undo
        // it.
        SetUp();
        c.change();
        const CopyOutcome outcome = copy_system();
        EXPECT_EQ(fake_kernel().console_output, printed_lines(c.printed)) << c.what;
        EXPECT_EQ(std::string(outcome.error.step.data, outcome.error.step.length), c.failed_step)
            << c.what;
        EXPECT_EQ(outcome.error.kind, c.kind) << c.what;
        if (c.kind == no_error) EXPECT_EQ(outcome.files, c.files) << c.what;
        // Holds for failing cases too: files printed before the error stay on the target.
        for (const std::string& destination : c.printed) {
            EXPECT_TRUE(fake_kernel().files.count(destination)) << c.what << ": " << destination;
        }
    }
}

TEST_F(SystemCopyTest, MakesTheTopDirectoriesAndCopiesTheBytes) {
    ASSERT_EQ(copy_system().error.kind, no_error);
    auto& k = fake_kernel();
    for (const char* dir : {"/target/boot/EFI", "/target/boot/EFI/BOOT", "/target/boot/system",
                            "/target/system", "/target/apps", "/target/user"}) {
        EXPECT_TRUE(k.directories.count(dir)) << dir;
    }
    EXPECT_EQ(k.files["/target/boot/EFI/BOOT/BOOTX64.EFI"], "uefi loader");
    // The bytes tell kernel.bin from the KERNEL.BIN beside it.
    EXPECT_EQ(k.files["/target/boot/system/kernel.bin"], "the kernel");
    EXPECT_EQ(k.files["/target/system/bios-loader.bin"], fixture_loader());
    for (const char* absent :
         {"/target/system/kernel.bin", "/target/system/KERNEL.BIN", "/target/system/initrd.img",
          "/target/system/notes.old", "/target/system/a.OLD"}) {
        // Uses count because indexing the map would create the file being looked for.
        EXPECT_FALSE(k.files.count(absent)) << absent;
    }
    EXPECT_TRUE(k.directories.count("/target/system/sub"));
    EXPECT_EQ(k.files["/target/system/sub/deep"], "copied too");
}

// A branch as deep as a 256-byte path allows, with a directory of 20,000 files and the
// skip rules below the top: every file arrives, in listing order, with one arena.
TEST_F(SystemCopyTest, DeepBranchesAndLargeDirectoriesAreCopiedWhole) {
    auto& k = fake_kernel();
    std::string branch = "/apps";
    for (int level = 0; level < 40; level++) {
        // The names repeat after d9, so the same name occurs at several depths and only the full
        // path tells the directories apart.
        branch += "/d" + std::to_string(level % 10);
        k.directories.insert(branch);
        k.files[branch + "/f"] = "level " + std::to_string(level);
    }
    k.files[branch + "/kernel.bin"] = "a skip list holds at the top only";
    k.files[branch + "/x.old"] = "side files are never copied";
    k.directories.insert("/apps/big");
    // Starting at 100000 gives each name six digits, so text order equals number order and 119999
    // comes last.
    for (int i = 0; i < 20000; i++) k.files["/apps/big/" + std::to_string(100000 + i)] = "b";
    const CopyOutcome outcome = copy_system();
    ASSERT_EQ(outcome.error.kind, no_error);
    // The usual nine, one f in each of the 40 levels, the deep kernel.bin and the 20,000; x.old
    // isn't counted.
    EXPECT_EQ(outcome.files, 9u + 40 + 1 + 20000);
    EXPECT_EQ(k.files["/target" + branch + "/f"], "level 39");
    EXPECT_TRUE(k.files.count("/target" + branch + "/kernel.bin"));
    EXPECT_FALSE(k.files.count("/target" + branch + "/x.old"));
    EXPECT_EQ(k.files["/target/apps/big/119999"], "b");
    const std::string& out = k.console_output;
    // Plain files come before subdirectories, and big is finished before d0 is entered, at each
    // level parent before child.
    EXPECT_LT(out.find("  /target/apps/vemmit\n"), out.find("  /target/apps/big/100000\n"));
    EXPECT_LT(out.find("  /target/apps/big/119999\n"), out.find("  /target/apps/d0/f\n"));
    EXPECT_LT(out.find("  /target/apps/d0/f\n"), out.find("  /target/apps/d0/d1/f\n"));
}

// The listing buffer holds a directory of 20,000 entries with long names: 60 characters
// each make a listing of well over a megabyte.
TEST_F(SystemCopyTest, ADirectoryOf20000FilesWithLongNamesIsCopiedWhole) {
    auto& k = fake_kernel();
    k.directories.insert("/apps/big");
    const std::string padding(54, 'n');
    for (int i = 0; i < 20000; i++) {
        k.files["/apps/big/" + padding + std::to_string(100000 + i)] = "b";
    }
    const CopyOutcome outcome = copy_system();
    ASSERT_EQ(outcome.error.kind, no_error);
    EXPECT_EQ(outcome.files, 9u + 20000);
    EXPECT_EQ(k.files["/target/apps/big/" + padding + "100000"], "b");
    EXPECT_EQ(k.files["/target/apps/big/" + padding + "119999"], "b");
}

TEST_F(SystemCopyTest, ABranchDeeperThanAPathCanNameFailsCreatingADirectory) {
    auto& k = fake_kernel();
    std::string branch = "/apps";
    // Each level adds 21 bytes, so the loop ends at 320. The branch holds no files, which leaves
    // the directories as the one thing that can fail. The step reported shows that a target
    // directory is created before its source is listed.
    while (branch.size() < 300) {
        branch += "/" + std::string(20, 'd');
        k.directories.insert(branch);
    }
    const CopyOutcome outcome = copy_system();
    EXPECT_EQ(std::string(outcome.error.step.data, outcome.error.step.length),
              "creating a directory");
    EXPECT_EQ(outcome.error.kind, ErrorKind::TooLarge);
}

TEST_F(SystemCopyTest, AFailedWriteStopsTheCopyWithNothingCommitted) {
    fake_fail(KernelCall::write, 3, ErrorKind::NoSpaceLeft);
    const CopyOutcome outcome = copy_system();
    EXPECT_EQ(std::string(outcome.error.step.data, outcome.error.step.length), "copying a file");
    EXPECT_EQ(outcome.error.kind, ErrorKind::NoSpaceLeft);
    // The file the new disk had no room for is named, with the room it needed.
    EXPECT_EQ(fake_kernel().console_output,
              printed_lines(boot_lines) +
                  "  /target/system/.old: 10 bytes, no room left for it on the new disk\n");
    EXPECT_EQ(fake_kernel().files.count("/target/system/.old"), 0u);
}

} // namespace
