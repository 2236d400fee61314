// The shared file-system routines: parent directories, whole-file writes and the two
// clean-ups.
#include "updater/tree_files.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/unit/updater/update_trees.h"

namespace {

// Collects what note_unlisted is told. The callback is a plain function and can capture nothing,
// so the result goes through this variable. It outlives each test, so a test that reads it clears
// it first.
std::vector<std::string> unlisted_directories;
void no_report(Text) {}
void note_unlisted(Text directory) {
    unlisted_directories.emplace_back(directory.data, directory.length);
}

class TreeFilesTest : public ::testing::Test {
  protected:
    // The fake kernel is shared by all tests in the program, so each one starts by dropping the
    // tree that the one before it built.
    void SetUp() override { fake_kernel_reset(); }
};

TEST_F(TreeFilesTest, MakeParentDirsCreatesAllButTheLastComponent) {
    put_dir("/r");
    EXPECT_EQ(make_parent_dirs("/r/system/download/system/kernel.bin"), no_error);
    EXPECT_TRUE(fake_kernel().directories.count("/r/system/download/system"));
    EXPECT_FALSE(fake_kernel().directories.count("/r/system/download/system/kernel.bin"));
    EXPECT_EQ(make_parent_dirs("/r/system/download/x"), no_error) << "existing ones are fine";
    // A directory that already exists counts as success, but any other failure on the way down
    // ends the work and comes back to the caller.
    fake_fail(KernelCall::create, 2, ErrorKind::NoSpaceLeft);
    EXPECT_EQ(make_parent_dirs("/r/a/b/c"), ErrorKind::NoSpaceLeft);
}

TEST_F(TreeFilesTest, MakeParentDirsBelowARootCreatesNothingAboveIt) {
    put_dir("/r");
    put_dir("/r/x");
    // The 4 is the length of "/r/x", the root below which directories may be created.
    EXPECT_EQ(make_parent_dirs("/r/x/apps/games/chess.bin", 4), no_error);
    EXPECT_TRUE(fake_kernel().directories.count("/r/x/apps/games"));
    // Only "/r/x/apps" and "/r/x/apps/games" were asked for.
    fake_kernel_reset();
    // After the reset not even "/r" exists. The very first create is made to fail, and the missing
    // directories above the root must not be made up for.
    fake_fail(KernelCall::create, 1, ErrorKind::NoSpaceLeft);
    EXPECT_EQ(make_parent_dirs("/r/x/apps/chess.bin", 4), ErrorKind::NoSpaceLeft);
    EXPECT_FALSE(fake_kernel().directories.count("/r/x/apps"));
}

TEST_F(TreeFilesTest, WriteWholeFileCreatesOrReplaces) {
    put_dir("/r");
    EXPECT_EQ(write_whole_file("/r/f", "one"), no_error);
    EXPECT_EQ(write_whole_file("/r/f", "two"), no_error);
    EXPECT_EQ(file("/r/f"), "two");
    // The parent directory is not created on the way: callers need make_parent_dirs first, or the
    // write fails.
    EXPECT_EQ(write_whole_file("/nowhere/f", "x"), ErrorKind::NotFound);
    fake_fail(KernelCall::write_file, 1, ErrorKind::NoSpaceLeft);
    EXPECT_EQ(write_whole_file("/r/f", "three"), ErrorKind::NoSpaceLeft);
    EXPECT_EQ(file("/r/f"), "two");
}

TEST_F(TreeFilesTest, RemoveOldFilesCleansOnlyTheListedDirectoriesDirectly) {
    const std::string kept[] = {
        "/r/apps/sub/tool.old", // a subdirectory is not cleaned
        "/r/apps/.old",         // shorter than five bytes: not an .old file
        "/r/apps/tool.older",   "/r/user/notes.old", "/r/apps/tool",
    };
    for (const std::string& path : kept) put_file(path, "x");
    put_file("/r/boot/system", "a file: no boot partition");
    put_file("/r/boot/EFI/BOOT/BOOTX64.EFI.old", "x");
    put_file("/r/system/kernel.bin.old", "x");
    put_file("/r/system/manifest.txt.OLD", "x");
    put_file("/r/EFI/BOOT/BOOTX64.EFI.old", "x");
    put_file("/r/apps/a.Old", "x");
    put_dir("/r/apps/dir.old");
    remove_old_files("/r", no_report);
    for (const std::string& path : kept) EXPECT_TRUE(has_file(path)) << path;
    // It stays because "/r/boot/system" is a file here. Only a directory of that name makes the
    // boot tree count as a partition to clean.
    EXPECT_TRUE(has_file("/r/boot/EFI/BOOT/BOOTX64.EFI.old"));
    EXPECT_FALSE(has_file("/r/system/kernel.bin.old"));
    EXPECT_FALSE(has_file("/r/EFI/BOOT/BOOTX64.EFI.old"));
    // Upper-case endings are removed under the lower-case name, which this kernel does
    // not have: the file stays.
    EXPECT_TRUE(has_file("/r/system/manifest.txt.OLD"));
    EXPECT_TRUE(has_file("/r/apps/a.Old"));
    // The name matches, but this is a directory, and the clean-up removes files only.
    EXPECT_TRUE(fake_kernel().directories.count("/r/apps/dir.old"));
}

TEST_F(TreeFilesTest, RemoveOldFilesCleansADirectoryOfTwentyThousandEntries) {
    for (int i = 0; i < 20000; i++) {
        // Together these names take about 669,000 bytes, so the listing must cope with far more
        // than a handful of entries.
        put_file("/r/apps/user-file-with-a-longer-name-" + std::to_string(i), "mine");
    }
    put_file("/r/apps/tool.old", "x");
    // In name order this one comes after all the user files and tool.old before them, so a listing
    // that stopped early would leave one of the two behind.
    put_file("/r/apps/zzz-last.old", "x");
    unlisted_directories.clear();
    remove_old_files("/r", note_unlisted);
    EXPECT_FALSE(has_file("/r/apps/tool.old"));
    EXPECT_FALSE(has_file("/r/apps/zzz-last.old"));
    EXPECT_TRUE(has_file("/r/apps/user-file-with-a-longer-name-19999"));
    // An empty list means the directory was read whole; a report would mean that it had been given
    // up.
    EXPECT_TRUE(unlisted_directories.empty());
}

TEST_F(TreeFilesTest, ADirectoryTooLargeToListIsReportedAndTheOthersAreCleaned) {
    const std::string long_name(200, 'n');
    // Each name is longer than 200 bytes, so when the loop ends the names alone exceed the listing
    // buffer by at least 4096 bytes, whatever its size.
    for (size_t i = 0; i * 200 < large_listing_bytes + 4096; i++) {
        put_file("/r/apps/" + long_name + std::to_string(i), "");
    }
    put_file("/r/system/x.old", "x");
    unlisted_directories.clear();
    remove_old_files("/r", note_unlisted);
    // The report names the directory relative to the root, "/apps" and not "/r/apps", and comes
    // once. Giving up on it must not end the clean-up, as the next check shows for "/system".
    EXPECT_EQ(unlisted_directories, std::vector<std::string>{"/apps"});
    EXPECT_FALSE(has_file("/r/system/x.old"));
}

TEST_F(TreeFilesTest, AnUpperCaseEndingIsRemovedAsTheLowerCaseName) {
    put_file("/r/system/x.OLD", "listed");
    put_file("/r/system/x.old", "removed");
    remove_old_files("/r", no_report);
    EXPECT_FALSE(has_file("/r/system/x.old"));
}

TEST_F(TreeFilesTest, TheBootPartitionIsCleanedWhenThereIsOne) {
    // Putting a file below "/r/boot/system" also makes that path a directory, and this is what
    // marks the boot partition as present.
    put_file("/r/boot/system/kernel.bin.old", "x");
    put_file("/r/boot/EFI/BOOT/BOOTX64.EFI.old", "x");
    remove_old_files("/r", no_report);
    EXPECT_FALSE(has_file("/r/boot/system/kernel.bin.old"));
    EXPECT_FALSE(has_file("/r/boot/EFI/BOOT/BOOTX64.EFI.old"));
}

TEST_F(TreeFilesTest, RemoveTreeEntriesTakesFilesAndTheirEmptyDirectories) {
    put_file("/r/system/download/system/kernel.bin", "k");
    put_file("/r/system/download/system/manifest.txt", "m");
    put_file("/r/system/download/apps/tool", "t");
    put_file("/r/system/download/apps/stray", "not in the manifest");
    put_file("/r/system/fetched/manifest.txt", "m");
    put_file("/r/system/fetched/manifest.sig", "s");
    put_file("/r/system/fetched/version.txt", "v");
    // Only the path after the space matters to the clean-up, so a lone "d" can fill the digest
    // column. The manifest does not list itself, which is why manifest.txt is passed as an extra
    // path.
    const Text manifest = "d /system/kernel.bin\nd /apps/tool\n";
    const Text extra[] = {"/system/manifest.txt"};
    remove_tree_entries("/r", "/system/download", &manifest, extra, 1);
    EXPECT_FALSE(fake_kernel().directories.count("/r/system/download/system"));
    // The stray file is in neither list, so it stays, and with it "apps" and "download", since
    // only empty directories are removed. "download/system" lost both of its files and is gone.
    EXPECT_TRUE(has_file("/r/system/download/apps/stray"));
    EXPECT_TRUE(fake_kernel().directories.count("/r/system/download"));
    const Text fetched[] = {"/manifest.txt", "/manifest.sig", "/version.txt"};
    // With a null manifest only the extra paths are removed, each taken relative to the second
    // argument. The emptied "fetched" directory goes as well, but its parent "/r/system" stays.
    remove_tree_entries("/r", "/system/fetched", nullptr, fetched, 3);
    EXPECT_FALSE(fake_kernel().directories.count("/r/system/fetched"));
    EXPECT_TRUE(fake_kernel().directories.count("/r/system"));
}

// A clean-up cut off between a file and its directory: the next one finds the file gone
// and still removes the directories it emptied.
TEST_F(TreeFilesTest, RemoveTreeEntriesTakesTheDirectoriesOfAFileAlreadyGone) {
    put_dir("/r/system/download/apps/tools");
    const Text manifest = "d /apps/tools/b\n";
    remove_tree_entries("/r", "/system/download", &manifest, nullptr, 0);
    EXPECT_FALSE(fake_kernel().directories.count("/r/system/download"));
    EXPECT_TRUE(fake_kernel().directories.count("/r/system"));
}

} // namespace
