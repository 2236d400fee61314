// The shared file-system routines: parent directories, whole-file writes and the two
// clean-ups.
#include "updater/tree_files.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/unit/updater/update_trees.h"

namespace {

class TreeFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_kernel_reset(); }
};

TEST_F(TreeFilesTest, MakeParentDirsCreatesAllButTheLastComponent) {
    put_dir("/r");
    EXPECT_EQ(make_parent_dirs("/r/system/download/system/kernel.bin"), no_error);
    EXPECT_TRUE(fake_kernel().directories.count("/r/system/download/system"));
    EXPECT_FALSE(fake_kernel().directories.count("/r/system/download/system/kernel.bin"));
    EXPECT_EQ(make_parent_dirs("/r/system/download/x"), no_error) << "existing ones are fine";
    fake_fail(KernelCall::create, 2, ErrorKind::NoSpaceLeft);
    EXPECT_EQ(make_parent_dirs("/r/a/b/c"), ErrorKind::NoSpaceLeft);
}

TEST_F(TreeFilesTest, WriteWholeFileCreatesOrReplaces) {
    put_dir("/r");
    EXPECT_EQ(write_whole_file("/r/f", "one"), no_error);
    EXPECT_EQ(write_whole_file("/r/f", "two"), no_error);
    EXPECT_EQ(file("/r/f"), "two");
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
    remove_old_files("/r");
    for (const std::string& path : kept) EXPECT_TRUE(has_file(path)) << path;
    EXPECT_TRUE(has_file("/r/boot/EFI/BOOT/BOOTX64.EFI.old"));
    EXPECT_FALSE(has_file("/r/system/kernel.bin.old"));
    EXPECT_FALSE(has_file("/r/EFI/BOOT/BOOTX64.EFI.old"));
    // Upper-case endings are removed under the lower-case name, which this kernel does
    // not have: the file stays.
    EXPECT_TRUE(has_file("/r/system/manifest.txt.OLD"));
    EXPECT_TRUE(has_file("/r/apps/a.Old"));
    EXPECT_TRUE(fake_kernel().directories.count("/r/apps/dir.old"));
}

TEST_F(TreeFilesTest, AnUpperCaseEndingIsRemovedAsTheLowerCaseName) {
    put_file("/r/system/x.OLD", "listed");
    put_file("/r/system/x.old", "removed");
    remove_old_files("/r");
    EXPECT_FALSE(has_file("/r/system/x.old"));
}

TEST_F(TreeFilesTest, TheBootPartitionIsCleanedWhenThereIsOne) {
    put_file("/r/boot/system/kernel.bin.old", "x");
    put_file("/r/boot/EFI/BOOT/BOOTX64.EFI.old", "x");
    remove_old_files("/r");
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
    const Text manifest = "d /system/kernel.bin\nd /apps/tool\n";
    const Text extra[] = {"/system/manifest.txt"};
    remove_tree_entries("/r", "/system/download", &manifest, extra, 1);
    EXPECT_FALSE(fake_kernel().directories.count("/r/system/download/system"));
    EXPECT_TRUE(has_file("/r/system/download/apps/stray"));
    EXPECT_TRUE(fake_kernel().directories.count("/r/system/download"));
    const Text fetched[] = {"/manifest.txt", "/manifest.sig", "/version.txt"};
    remove_tree_entries("/r", "/system/fetched", nullptr, fetched, 3);
    EXPECT_FALSE(fake_kernel().directories.count("/r/system/fetched"));
    EXPECT_TRUE(fake_kernel().directories.count("/r/system"));
}

} // namespace
