// Applying: each kind's effect on the target, the order of moves and copies, the
// failures that stop the apply, and the manifest's installation.
#include "updater/apply.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

#include "tests/unit/updater/update_trees.h"
#include "updater/added_list.h"

namespace {

// Runs the updater's apply step against a fake in-memory kernel, with "/r" as the root being
// updated and "/s" as the source of the new files. The first tests drive apply_entry for one path
// at a time, the next run apply_plan over two whole manifests, and the last call install_manifest
// alone. SetUp resets the fake kernel, so files, armed faults and call counts do not carry over
// from one test to the next. A fault armed with fake_fail counts calls from the moment it is
// armed, so it has to be placed right before the step it should hit.
class ApplyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_kernel_reset();
        put_dir("/r/apps");
        put_dir("/s/apps");
        put_file("/s/apps/x", "new");
    }
};

using Tree = std::map<std::string, std::string>;

TEST_F(ApplyTest, ApplyEntryTable) {
    struct Case {
        PlanKind kind;
        Tree before; // under /r
        Tree after;
    } cases[] = {
        {PlanKind::Unchanged, {{"/r/apps/x", "old"}}, {{"/r/apps/x", "old"}}},
        {PlanKind::Replace,
         {{"/r/apps/x", "old"}},
         {{"/r/apps/x", "new"}, {"/r/apps/x.old", "old"}}},
        {PlanKind::Replace,
         {{"/r/apps/x", "old"}, {"/r/apps/x.old", "older"}},
         {{"/r/apps/x", "new"}, {"/r/apps/x.old", "old"}}},
        {PlanKind::Add, {}, {{"/r/apps/x", "new"}}},
        {PlanKind::Keep,
         {{"/r/apps/x", "mine"}, {"/r/apps/x.new", "stale"}},
         {{"/r/apps/x", "mine"}, {"/r/apps/x.new", "new"}}},
        {PlanKind::Remove, {{"/r/apps/x", "old"}}, {{"/r/apps/x.old", "old"}}},
    };
    // The rows share one fake kernel: "/s/apps/x" from SetUp serves them all, while the files
    // under "/r" are put in and taken out by each row. Comparing the whole tree under "/r", not
    // just "/apps/x", also catches a stray or forgotten ".old" or ".new" file.
    for (const Case& c : cases) {
        for (const auto& [path, content] : c.before) put_file(path, content);
        EXPECT_EQ(apply_entry(c.kind, "/r", "/s", "/apps/x"), no_error);
        Tree after;
        for (const auto& [path, content] : fake_kernel().files) {
            if (path.rfind("/r/", 0) == 0) after[path] = content;
        }
        EXPECT_EQ(after, c.after) << static_cast<int>(c.kind);
        // The loop walks the copy in "after", so erasing from the kernel's own map does not
        // disturb the iteration.
        for (const auto& [path, content] : after) fake_kernel().files.erase(path);
    }
}

TEST_F(ApplyTest, BootFilesComeFromAndGoToTheBootPartitions) {
    put_dir("/r/boot/system");
    put_dir("/s/boot/system");
    put_file("/r/boot/system/kernel.bin", "old");
    put_file("/s/boot/system/kernel.bin", "new");
    // A decoy at the plain path. It has to survive, and as "/s" has no plain kernel.bin at all,
    // success also shows that the source was read from its boot directory.
    put_file("/r/system/kernel.bin", "not the kernel that boots");
    EXPECT_EQ(apply_entry(PlanKind::Replace, "/r", "/s", "/system/kernel.bin"), no_error);
    EXPECT_EQ(file("/r/boot/system/kernel.bin"), "new");
    EXPECT_EQ(file("/r/boot/system/kernel.bin.old"), "old");
    EXPECT_EQ(file("/r/system/kernel.bin"), "not the kernel that boots");
}

TEST_F(ApplyTest, AnOldFileThatCannotBeRemovedStopsTheReplaceWithTheFileInPlace) {
    put_file("/r/apps/x", "old");
    put_file("/r/apps/x.old", "older");
    // Replace clears the stale ".old" before it moves the current file there. When that first step
    // fails nothing has been moved yet, so both files keep their content.
    fake_fail(KernelCall::remove, 1, ErrorKind::ReadOnlyFileSystem);
    EXPECT_EQ(apply_entry(PlanKind::Replace, "/r", "/s", "/apps/x"), ErrorKind::ReadOnlyFileSystem);
    EXPECT_EQ(file("/r/apps/x"), "old");
    EXPECT_EQ(file("/r/apps/x.old"), "older");
}

TEST_F(ApplyTest, AnAddedOrKeptFileGetsTheDirectoriesItNeedsInsideTheRoot) {
    put_file("/s/apps/games/chess/chess.bin", "new");
    put_file("/s/apps/games/chess/board.txt", "release");
    // Missing directories are made below the root only. Making the root too would turn a mistyped
    // or unmounted target into a fresh, nearly empty tree.
    EXPECT_EQ(apply_entry(PlanKind::Add, "/gone", "/s", "/apps/games/chess/chess.bin"),
              ErrorKind::NotFound)
        << "a root that does not exist is never made";
    EXPECT_FALSE(fake_kernel().directories.count("/gone"));
    put_dir("/r");
    EXPECT_EQ(apply_entry(PlanKind::Add, "/r", "/s", "/apps/games/chess/chess.bin"), no_error);
    EXPECT_EQ(file("/r/apps/games/chess/chess.bin"), "new");
    EXPECT_EQ(apply_entry(PlanKind::Keep, "/r", "/s", "/apps/games/chess/board.txt"), no_error);
    EXPECT_EQ(file("/r/apps/games/chess/board.txt.new"), "release");
    fake_fail(KernelCall::create, 1, ErrorKind::NoSpaceLeft);
    // "/s/tools/y/z" does not exist either, yet the answer is NoSpaceLeft and not NotFound: the
    // failure to make the directory is what comes back.
    EXPECT_EQ(apply_entry(PlanKind::Add, "/r", "/s", "/tools/y/z"), ErrorKind::NoSpaceLeft);
    EXPECT_FALSE(fake_kernel().directories.count("/r/tools"));
}

// A replaced file is never missing: its old content is copied aside and the new one
// committed over the name, so a copy that fails at either step leaves the file whole, and
// the next run replaces it again.
TEST_F(ApplyTest, AFailedReplaceLeavesTheFileWholeUnderItsName) {
    struct Case {
        const char* name;
        int failing_commit;
        bool old_side_file;
    } cases[] = {
        {"the copy aside fails", 1, false},
        {"the new copy fails", 3, true},
    };
    for (const Case& c : cases) {
        SetUp();
        put_file("/r/apps/x", "old");
        put_file("/r/apps/x.old", "from the update before");
        put_file("/s/apps/x", "new");
        fake_fail(KernelCall::close, c.failing_commit, ErrorKind::NoSpaceLeft);
        EXPECT_EQ(apply_entry(PlanKind::Replace, "/r", "/s", "/apps/x"), ErrorKind::NoSpaceLeft)
            << c.name;
        EXPECT_EQ(file("/r/apps/x"), "old") << c.name;
        EXPECT_EQ(has_file("/r/apps/x.old"), c.old_side_file) << c.name;
        if (c.old_side_file) EXPECT_EQ(file("/r/apps/x.old"), "old") << c.name;
    }
    EXPECT_EQ(fake_calls(KernelCall::rename), 0) << "a replaced file is never moved";
}

// Owns the two manifest texts. The Text values made from them only point into these strings, so a
// Release must outlive the apply and the reading of its failure path.
struct Release {
    std::string new_manifest, installed;
};

// Sets up a step from version 1 to 2 with each outcome in it: "/apps/x" is replaced (its new
// content comes from SetUp), "/apps/same" stays, "/apps/y" is added and "/apps/gone" is removed.
// The version file stands first in both manifests, so a test that sees it handled last knows that
// the order is not simply the manifest's.
Release small_release() {
    put_file("/r/system/version.txt", "1");
    put_file("/r/apps/x", "old");
    put_file("/r/apps/same", "same");
    put_file("/r/apps/gone", "gone");
    put_file("/s/system/version.txt", "2");
    put_file("/s/apps/same", "same");
    put_file("/s/apps/y", "added");
    return {manifest_of({{"/system/version.txt", "2"},
                         {"/apps/x", "new"},
                         {"/apps/same", "same"},
                         {"/apps/y", "added"}}),
            manifest_of({{"/system/version.txt", "1"},
                         {"/apps/x", "old"},
                         {"/apps/same", "same"},
                         {"/apps/gone", "gone"}})};
}

TEST_F(ApplyTest, ApplyPlanDoesEveryFileAndTheVersionFileLast) {
    const Release release = small_release();
    const Text installed = txt(release.installed);
    UnchangedMemo memo;
    clear_memo(memo);
    const FileFailure failure = apply_plan("/r", "/s", txt(release.new_manifest), &installed, memo);
    ASSERT_TRUE(failure.ok());
    EXPECT_EQ(file("/r/apps/x"), "new");
    EXPECT_EQ(file("/r/apps/x.old"), "old");
    EXPECT_EQ(file("/r/apps/y"), "added");
    EXPECT_EQ(file("/r/apps/gone.old"), "gone");
    EXPECT_FALSE(has_file("/r/apps/gone"));
    EXPECT_EQ(file("/r/system/version.txt"), "2");
    // The last copy closes its files as its final kernel call, so any work done after the version
    // file would show up here as another call.
    EXPECT_EQ(fake_kernel().calls.back(), KernelCall::close) << "the version copy ends the apply";
}

TEST_F(ApplyTest, ApplyPlanStopsAtTheFirstFailureWithItsPath) {
    const Release release = small_release();
    const Text installed = txt(release.installed);
    UnchangedMemo memo;
    clear_memo(memo);
    fake_fail(KernelCall::write, 1, ErrorKind::NoSpaceLeft);
    const FileFailure failure = apply_plan("/r", "/s", txt(release.new_manifest), &installed, memo);
    EXPECT_EQ(str(failure.path), "/apps/x");
    EXPECT_EQ(failure.error, ErrorKind::NoSpaceLeft);
    EXPECT_EQ(file("/r/system/version.txt"), "1");
    EXPECT_FALSE(has_file("/r/apps/y"));
}

TEST_F(ApplyTest, FilesThePlanFoundUnchangedAreNotReadAgain) {
    const Release release = small_release();
    const Text installed = txt(release.installed);
    UnchangedMemo memo;
    clear_memo(memo);
    remember_unchanged(memo, 1); // /apps/same
    ASSERT_TRUE(apply_plan("/r", "/s", txt(release.new_manifest), &installed, memo).ok());
    // Hashed: x, y (missing: one open), gone, version; copied: x and version (each aside,
    // then anew), y.
    EXPECT_EQ(fake_calls(KernelCall::open), 4 + 5 * 2);
}

// The clean-up before the apply removes release files named like ".old" files, so those
// are looked at again even when the plan found them unchanged.
TEST_F(ApplyTest, AReleaseFileNamedLikeAnOldFileIsAlwaysLookedAtAgain) {
    put_file("/s/apps/notes.OLD", "kept");
    const std::string manifest = manifest_of({{"/apps/notes.OLD", "kept"}});
    UnchangedMemo memo;
    clear_memo(memo);
    // The memo claims the file is unchanged although "/r" does not have it, as after the clean-up.
    // Trusting the memo would report success with the file missing.
    remember_unchanged(memo, 0);
    ASSERT_TRUE(apply_plan("/r", "/s", txt(manifest), nullptr, memo).ok());
    EXPECT_EQ(file("/r/apps/notes.OLD"), "kept");
}

TEST_F(ApplyTest, InstallManifestKeepsADifferentPreviousOne) {
    put_dir("/r/system");
    // The ".old" content comes from this text and not from the disk: "/r/system" holds no manifest
    // yet.
    const Text installed = "old manifest";
    ASSERT_TRUE(install_manifest("/r", "new manifest", &installed).ok());
    EXPECT_EQ(file("/r/system/manifest.txt"), "new manifest");
    EXPECT_EQ(file("/r/system/manifest.txt.old"), "old manifest");

    // Erased so that the two checks below can tell "not written" from "left over". Neither an
    // identical previous manifest nor a missing one (null) produces a ".old" file.
    fake_kernel().files.erase("/r/system/manifest.txt.old");
    const Text same = "new manifest";
    ASSERT_TRUE(install_manifest("/r", "new manifest", &same).ok());
    EXPECT_FALSE(has_file("/r/system/manifest.txt.old"));
    ASSERT_TRUE(install_manifest("/r", "first manifest", nullptr).ok());
    EXPECT_FALSE(has_file("/r/system/manifest.txt.old"));
}

TEST_F(ApplyTest, InstallManifestFailuresNameTheManifest) {
    put_dir("/r/system");
    const Text installed = "old manifest";
    fake_fail(KernelCall::write_file, 1, ErrorKind::NoSpaceLeft);
    FileFailure failure = install_manifest("/r", "new manifest", &installed);
    EXPECT_EQ(str(failure.path), "/system/manifest.txt");
    EXPECT_EQ(failure.error, ErrorKind::NoSpaceLeft);
    EXPECT_FALSE(has_file("/r/system/manifest.txt")) << "nothing written after the .old failed";
    // The second write is the manifest itself, as the first one saves the ".old". The saved copy
    // stays when the manifest then fails.
    fake_fail(KernelCall::write_file, 2, ErrorKind::IoError);
    failure = install_manifest("/r", "new manifest", &installed);
    EXPECT_EQ(failure.error, ErrorKind::IoError);
    EXPECT_EQ(file("/r/system/manifest.txt.old"), "old manifest");
}

} // namespace
