// Whole runs of `update --from` on the fake kernel: every message of the sequence byte for
// byte, the answers, resuming, and the failures before and after the point of no return.
#include "updater/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/console_input.h"
#include "tests/unit/updater/update_trees.h"

namespace {

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_kernel_reset();
        put_file("/r/system/version.txt", "1.0.0\n");
        put_file("/r/apps/x", "old");
        put_file("/r/apps/edited", "mine");
        put_file("/r/apps/gone", "gone");
        // The manifest records what was installed, not what is there now: /apps/edited is listed
        // as "orig" but holds "mine", which marks it as edited. /apps/x matches its entry and may
        // be replaced.
        put_file("/r/system/manifest.txt", manifest_of({{"/system/version.txt", "1.0.0\n"},
                                                        {"/apps/x", "old"},
                                                        {"/apps/edited", "orig"},
                                                        {"/apps/gone", "gone"}}));
        put_file("/s/system/version.txt", "2.0.0\n");
        put_file("/s/apps/x", "new");
        put_file("/s/apps/edited", "new edit");
        put_file("/s/apps/y", "added");
        // /apps/gone is missing from this list, which is what plans its removal, and /apps/y is in
        // this list alone, which plans an addition.
        put_file("/s/system/manifest.txt", manifest_of({{"/system/version.txt", "2.0.0\n"},
                                                        {"/apps/x", "new"},
                                                        {"/apps/edited", "new edit"},
                                                        {"/apps/y", "added"}}));
    }

    int32_t run(const std::string& arguments, const std::string& input) {
        fake_kernel().console_output.clear();
        fake_kernel().console_input = input;
        fake_kernel().console_read = 0;
        console_input_forget(); // a new run: nothing typed ahead into an earlier one
        return run_update(txt(arguments));
    }
};

// The text stops at the prompt so that tests can append the echoed answer or the cancellation. The
// 5 counts every plan line, the kept file included: 2 replaced, 1 kept, 1 added, 1 removed. The
// version file comes last although the fixture passes it to manifest_of first.
constexpr const char* plan_text =
    "Halvex 1.0.0 -> 2.0.0\n"
    "  replace /apps/x\n"
    "  keep    /apps/edited (edited, the new version is written as .new)\n"
    "  add     /apps/y\n"
    "  remove  /apps/gone\n"
    "  replace /system/version.txt\n"
    "update 5 files? [y/N] ";

TEST_F(DriverTest, ACompleteUpdatePrintsThePlanAndTheSummary) {
    EXPECT_EQ(run("--from /s /r", "y"), 0);
    EXPECT_EQ(
        fake_kernel().console_output,
        std::string(plan_text) +
            "y\n"
            "updated to Halvex 2.0.0: 2 replaced, 1 added, 1 kept (see *.new), 1 removed\n"
            "reboot to start it; 'rollback' on the Halvex system restores the previous version\n");
    EXPECT_EQ(file("/r/apps/x"), "new");
    EXPECT_EQ(file("/r/apps/x.old"), "old");
    EXPECT_EQ(file("/r/apps/edited"), "mine");
    EXPECT_EQ(file("/r/apps/edited.new"), "new edit");
    EXPECT_EQ(file("/r/apps/y"), "added");
    EXPECT_EQ(file("/r/apps/gone.old"), "gone");
    EXPECT_EQ(file("/r/system/version.txt.old"), "1.0.0\n");
    EXPECT_EQ(file("/r/system/added.txt"), "version 2.0.0\n/apps/y\n");
    EXPECT_EQ(file("/r/system/manifest.txt"), file("/s/system/manifest.txt"));
    EXPECT_NE(file("/r/system/manifest.txt.old"), "<missing>");

    EXPECT_EQ(run("--from /s/ /r//", ""), 0);
    EXPECT_EQ(fake_kernel().console_output, "Halvex 2.0.0 is already installed\n");
}

TEST_F(DriverTest, AnswersOtherThanYCancelAndConsumeEscapeSequences) {
    struct Case {
        const char* name;
        std::string input;
        size_t consumed;
    } cases[] = {
        {"n", "nX", 1},          {"Enter", "\nX", 1},     {"arrow", "\x1b[AX", 3},
        {"F1", "\x1bOPX", 3},    {"F5", "\x1b[15~X", 5},  {"with ;", "\x1b[1;5CX", 6},
        {"lone ESC", "\x1b", 1}, {"end of input", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("--from /s /r", c.input), 1) << c.name;
        EXPECT_EQ(fake_kernel().console_output,
                  std::string(plan_text) + "\ncancelled, nothing changed\n")
            << c.name;
        // Bytes taken off the console while the plan was made are kept for a later read.
        EXPECT_EQ(fake_kernel().console_read - console_input_kept(), c.consumed) << c.name;
        EXPECT_EQ(file("/r/apps/x"), "old") << c.name;
        EXPECT_FALSE(has_file("/r/system/added.txt")) << c.name;
    }
    EXPECT_EQ(run("--from /s /r", "Y"), 0);
}

// Typed at the question, Ctrl-C and Ctrl-D are answers like any other key; typed before it,
// while the release is read and the plan made, Ctrl-C ends the run there, before anything
// changed.
TEST_F(DriverTest, CtrlCCancelsAtTheQuestionAndEndsTheWorkBeforeIt) {
    for (const char* key : {"\x03", "\x04"}) {
        fake_kernel().console_pauses = {0}; // nothing typed until the question is asked
        EXPECT_EQ(run("--from /s /r", key), 1) << key;
        EXPECT_EQ(fake_kernel().console_output,
                  std::string(plan_text) + "\ncancelled, nothing changed\n");
    }
    fake_kernel().console_pauses.clear();
    EXPECT_EQ(status_of_exit([&] { (void)run("--from /s /r", "\x03y"); }), 130);
    EXPECT_EQ(fake_kernel().console_output, "update: interrupted, nothing changed\n");
    EXPECT_EQ(file("/r/apps/x"), "old");
    EXPECT_FALSE(has_file("/r/system/added.txt"));
}

const std::string update_usage_line =
    "usage: update [root] | update --from <source> [root] (see 'update -h')\n";
const std::string empty_path_lines =
    "update: an empty path names nothing (an unset variable?)\n" + update_usage_line;

TEST_F(DriverTest, ArgumentAndSourceRefusals) {
    struct Case {
        std::string arguments;
        int32_t status;
        std::string output;
    } cases[] = {
        {"--from", 2, "update: --from needs a <source>, see 'update -h'\n"},
        {"--from a b c", 2, "update: --from needs a <source>, see 'update -h'\n"},
        {"a b", 2, "update: too many arguments, see 'update -h'\n"},
        {"--from /", 1, "update: <source> is the installation itself\n"},
        {"--from /r/ /r", 1, "update: <source> is the installation itself\n"},
        {"--from /none /r", 1, "update: /none/system/manifest.txt: not found\n"},
        // An option is never taken for a root or a source, nor an empty path for "/".
        {"--bogus", 2, "update: unknown option --bogus\n" + update_usage_line},
        {"--from -s /r", 2, "update: unknown option -s\n" + update_usage_line},
        {"--from /s --root", 2, "update: unknown option --root\n" + update_usage_line},
        {"\"\"", 2, empty_path_lines},
        {"--from \"\" /r", 2, empty_path_lines},
        {"--from /s \"\"", 2, empty_path_lines},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments, "y"), c.status) << c.arguments;
        EXPECT_EQ(fake_kernel().console_output, c.output) << c.arguments;
    }
}

TEST_F(DriverTest, ManifestsThatCannotBeReadStopBeforeAnything) {
    // 16385 bytes are one more than 16 KiB; the size is reported before the content is judged.
    put_file("/s/system/manifest.txt", std::string(16385, 'x'));
    EXPECT_EQ(run("--from /s /r", "y"), 1);
    EXPECT_EQ(fake_kernel().console_output, "update: /s/system/manifest.txt: too large\n");
    SetUp();
    // The second read_file call of a run is the installed manifest, the first being the source's.
    // An I/O error there must stop the run, unlike an absent manifest, which the next test
    // accepts.
    fake_fail(KernelCall::read_file, 2, ErrorKind::IoError);
    EXPECT_EQ(run("--from /s /r", "y"), 1);
    EXPECT_EQ(fake_kernel().console_output, "update: /r/system/manifest.txt: I/O error\n");
}

TEST_F(DriverTest, WithoutAnInstalledManifestEveryDifferingFileIsReplaced) {
    // With no record of the installed digests an edit cannot be recognised, so the edited file is
    // replaced, but its content survives as .old.
    fake_kernel().files.erase("/r/system/manifest.txt");
    EXPECT_EQ(run("--from /s /r", "y"), 0);
    EXPECT_EQ(file("/r/apps/edited"), "new edit");
    EXPECT_EQ(file("/r/apps/edited.old"), "mine");
    EXPECT_EQ(file("/r/apps/gone"), "gone") << "nothing is known to be dropped";
    // There was no manifest to save, so no .old copy of one may appear.
    EXPECT_FALSE(has_file("/r/system/manifest.txt.old"));
}

// A stop between creating a target's first manifest and writing it leaves it empty.
TEST_F(DriverTest, AnEmptyInstalledManifestCountsAsNone) {
    put_file("/r/system/manifest.txt", "");
    EXPECT_EQ(run("--from /s /r", "y"), 0);
    EXPECT_EQ(file("/r/apps/edited"), "new edit");
    EXPECT_EQ(file("/r/apps/edited.old"), "mine");
    // An empty manifest is not worth a backup either; it is treated just like the absent one
    // above.
    EXPECT_FALSE(has_file("/r/system/manifest.txt.old"));
}

TEST_F(DriverTest, AQuestionIsAskedEvenForNoChangedFile) {
    put_file("/r/system/manifest.txt", "a-different-text\n");
    for (const char* path : {"/apps/x", "/apps/edited", "/apps/y", "/system/version.txt"}) {
        put_file(std::string("/r") + path, file(std::string("/s") + path));
    }
    EXPECT_EQ(run("--from /s /r", "y"), 0);
    EXPECT_EQ(
        fake_kernel().console_output,
        "Halvex 2.0.0 -> 2.0.0\n"
        "update 0 files? [y/N] y\n"
        "updated to Halvex 2.0.0: 0 replaced, 0 added, 0 kept (see *.new), 0 removed\n"
        "reboot to start it; 'rollback' on the Halvex system restores the previous version\n");
}

TEST_F(DriverTest, AnInterruptedUpdateResumesKeepingItsOldFilesAndList) {
    // The state a stop after the move of /apps/x leaves: x moved aside, nothing copied.
    put_file("/r/system/added.txt", "version 2.0.0\n/apps/y\n");
    fake_kernel().files["/r/apps/x.old"] = "old";
    fake_kernel().files.erase("/r/apps/x");
    put_file("/r/system/prev.old", "from the interrupted run");
    EXPECT_EQ(run("--from /s /r", "y"), 0);
    EXPECT_EQ(
        fake_kernel().console_output,
        "Halvex 1.0.0 -> 2.0.0\n"
        "an earlier update to this version was interrupted, it continues\n"
        "  add     /apps/x\n"
        "  keep    /apps/edited (edited, the new version is written as .new)\n"
        "  add     /apps/y\n"
        "  remove  /apps/gone\n"
        "  replace /system/version.txt\n"
        "update 5 files? [y/N] y\n"
        "updated to Halvex 2.0.0: 1 replaced, 2 added, 1 kept (see *.new), 1 removed\n"
        "reboot to start it; 'rollback' on the Halvex system restores the previous version\n");
    EXPECT_EQ(file("/r/apps/x.old"), "old");
    EXPECT_EQ(file("/r/system/prev.old"), "from the interrupted run");
    EXPECT_EQ(file("/r/system/added.txt"), "version 2.0.0\n/apps/y\n");
}

TEST_F(DriverTest, AnAddedListOfAnotherVersionIsReplacedAndOldFilesGo) {
    // The list names 1.0.0 while 2.0.0 is being installed, so it does not mark an interrupted run,
    // and the backups of the earlier update are cleared.
    put_file("/r/system/added.txt", "version 1.0.0\n/apps/gone\n");
    put_file("/r/system/prev.old", "from the update before");
    put_file("/r/system/added.txt.x", "");
    EXPECT_EQ(run("--from /s /r", "y"), 0);
    EXPECT_EQ(fake_kernel().console_output.find("interrupted"), std::string::npos);
    EXPECT_FALSE(has_file("/r/system/prev.old"));
    EXPECT_EQ(file("/r/system/added.txt"), "version 2.0.0\n/apps/y\n");
}

TEST_F(DriverTest, FailuresAroundThePointOfNoReturn) {
    struct Case {
        const char* name;
        KernelCall call;
        int nth;
        std::string tail;
    } cases[] = {
        {"plan cannot hash", KernelCall::read, 1, "update: /apps/x: I/O error\nnothing changed\n"},
        {"added list", KernelCall::write_file, 1,
         "y\nupdate: /system/added.txt: I/O error\nnothing changed\n"},
        {"apply", KernelCall::write, 1,
         "y\nupdate: /apps/x: I/O error\n"
         "the update is incomplete: run it again to finish, or 'rollback' on the Halvex system to "
         "undo it\n"},
        {"manifest", KernelCall::write_file, 3,
         "y\nupdate: /system/manifest.txt: I/O error\n"
         "the update is incomplete: run it again to finish, or 'rollback' on the Halvex system to "
         "undo it\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        fake_fail(c.call, c.nth, ErrorKind::IoError);
        EXPECT_EQ(run("--from /s /r", "y"), 1) << c.name;
        const std::string& out = fake_kernel().console_output;
        ASSERT_GE(out.size(), c.tail.size()) << c.name;
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.name;
        // Whatever stopped it, the same command then completes the update.
        EXPECT_EQ(run("--from /s /r", "y"), 0) << c.name;
        EXPECT_EQ(file("/r/apps/x"), "new") << c.name;
        EXPECT_EQ(file("/r/apps/x.old"), "old") << c.name;
        EXPECT_EQ(file("/r/system/added.txt"), "version 2.0.0\n/apps/y\n") << c.name;
    }
}

TEST_F(DriverTest, TheBootCodeDecidesTheLastLineAndTheStatus) {
    put_file("/r/system/bios-mbr.bin", std::string(440, 'm'));
    put_file("/r/system/bios-loader.bin", std::string(12288, 'l'));
    put_file("/s/system/bios-mbr.bin", std::string(440, 'M'));
    put_file("/s/system/bios-loader.bin", std::string(12287, 'L'));
    // 12728 is 440 + 12288, the sizes of the boot record and a full loader. The release's loader
    // has 12287 bytes, one short, and leads to the invalid argument line below.
    fake_kernel().bios_boot_result = 12728;
    // Listing the installed boot files with their digests makes them count as unedited, so both
    // are replaced: 4 in all, with /apps/x and the version file.
    put_file("/r/system/manifest.txt",
             file("/r/system/manifest.txt") +
                 manifest_of({{"/system/bios-mbr.bin", std::string(440, 'm')},
                              {"/system/bios-loader.bin", std::string(12288, 'l')}}));
    const std::string manifest =
        file("/s/system/manifest.txt") +
        manifest_of({{"/system/bios-mbr.bin", std::string(440, 'M')},
                     {"/system/bios-loader.bin", std::string(12287, 'L')}});
    put_file("/s/system/manifest.txt", manifest);
    // The status is 1 although the files were updated, because the boot code was not written.
    EXPECT_EQ(run("--from /s /r", "y"), 1);
    const std::string failed =
        "updated to Halvex 2.0.0: 4 replaced, 1 added, 1 kept (see *.new), "
        "1 removed\n"
        "writing the BIOS boot code failed: invalid argument\n"
        "run 'update' again to retry, the disk may not boot on BIOS machines "
        "until then\n";
    const std::string& out = fake_kernel().console_output;
    EXPECT_EQ(out.substr(out.size() - failed.size()), failed);
    // The release is installed: the next run only tries the boot code again.
    put_file("/r/system/bios-loader.bin", std::string(12288, 'L'));
    EXPECT_EQ(run("--from /s /r", ""), 0);
    EXPECT_EQ(fake_kernel().console_output,
              "Halvex 2.0.0 is already installed\nBIOS boot code updated\n");
    // On this path the failure line stands alone, without the advice to run the command again that
    // follows a full update.
    fake_kernel().bios_boot_result = kernel_failure(ErrorKind::IoError);
    EXPECT_EQ(run("--from /s /r", ""), 1);
    EXPECT_EQ(fake_kernel().console_output,
              "Halvex 2.0.0 is already installed\nwriting the BIOS boot code failed: I/O error\n");
}

TEST_F(DriverTest, ARootTooLongForAPathIsRefusedWithoutTouchingIt) {
    // The manifest's location just fits; a longer file name would be cut to another name.
    // 235 bytes of names no longer than a kernel allows.
    const std::string part(58, 'r');
    const std::string root = "/" + part + "/" + part + "/" + part + "/" + part.substr(1);
    put_file(root + "/system/manifest.txt", "x");
    put_file("/s/apps/long-file-name-x", "new");
    put_file("/s/system/manifest.txt",
             file("/s/system/manifest.txt") + manifest_of({{"/apps/long-file-name-x", "new"}}));
    EXPECT_EQ(run("--from /s " + root, "y"), 1);
    EXPECT_EQ(fake_kernel().console_output,
              "Halvex (unknown) -> 2.0.0\n"
              "update: /apps/long-file-name-x: the path with the root, or its .old or .new, would "
              "be longer than 256 bytes, refusing it\nnothing changed\n");
    EXPECT_EQ(file(root + "/system/manifest.txt"), "x");
}

// A link on the way to any place the update writes is refused before anything is read for
// the plan or written: the directory of a new or a dropped file, the file itself, /system
// (manifest, added list) and a directory whose ".old" files are cleaned.
TEST_F(DriverTest, ALinkOnTheWayToAnyPlaceTheUpdateWritesIsRefusedBeforeThePlan) {
    const std::string refused = ": a symbolic link, which the update never writes through, "
                                "refusing it\nnothing changed\n";
    for (const char* link : {"/apps", "/apps/x", "/apps/gone", "/system", "/system/added.txt",
                             "/EFI/BOOT", "/system/manifest.txt.old"}) {
        SetUp();
        put_dir("/r/EFI");
        fake_kernel().links.insert(std::string("/r") + link);
        EXPECT_EQ(run("--from /s /r", "y"), 1) << link;
        EXPECT_EQ(fake_kernel().console_output,
                  "Halvex 1.0.0 -> 2.0.0\nupdate: " + std::string(link) + refused)
            << link;
        for (KernelCall call : {KernelCall::open, KernelCall::create, KernelCall::write_file,
                                KernelCall::remove, KernelCall::rename}) {
            EXPECT_EQ(fake_calls(call), 0) << link;
        }
    }
}

// Two prefixes that name one place as text resolves it are one installation.
TEST_F(DriverTest, ASourceThatIsTheRootSpelledAnotherWayIsTheInstallationItself) {
    for (const char* command : {"--from /r/. /r", "--from /r /s/../r/", "--from //r /r",
                                "--from r /r", "--from / /.", "--from /x/.. /"}) {
        SetUp();
        EXPECT_EQ(run(command, "y"), 1) << command;
        EXPECT_EQ(fake_kernel().console_output, "update: <source> is the installation itself\n")
            << command;
    }
    EXPECT_EQ(run("--from /s/../s /r", "n"), 1);
    EXPECT_NE(fake_kernel().console_output, "update: <source> is the installation itself\n");
}

// The installed manifest is checked as the new one is: a path it alone has is one the plan
// would move aside as dropped.
TEST_F(DriverTest, AManifestWithAPathOutsideTheSystemIsRefusedBeforeAnythingChanges) {
    const std::string refused = ": not a valid system path, refusing the ";
    struct Case {
        std::string path;
        const char* manifest;
    } cases[] = {
        {"/../escape", "/s"},
        {"apps/x", "/s"},
        {"/apps//x", "/s"},
        {"", "/s"},
        {"/apps/./x", "/s"},
        {std::string("/apps/a\0b", 9), "/s"},
        {"/" + std::string(200, 'a'), "/s"},
        {"/../system/kernel.bin", "/r"},
        {"/apps//x", "/r"},
        {"/./x", "/r"},
        {std::string("/apps/\0", 7), "/r"},
        {"/" + std::string(200, 'a'), "/r"},
    };
    for (const Case& c : cases) {
        SetUp();
        const std::string manifest = std::string(c.manifest) + "/system/manifest.txt";
        put_file(manifest, (has_file(manifest) ? file(manifest) : "") + digest_of("old") + " " +
                               c.path + "\n");
        const std::string before = file("/r/apps/x");
        std::string shown = c.path; // a zero byte reaches the console as "?"
        std::replace(shown.begin(), shown.end(), '\0', '?');
        EXPECT_EQ(run("--from /s /r", "y"), 1) << c.path;
        EXPECT_EQ(fake_kernel().console_output,
                  "update: " + shown + refused +
                      (c.manifest[1] == 's' ? "manifest\n" : "installed manifest\n") +
                      "nothing changed\n")
            << c.path;
        EXPECT_EQ(file("/r/apps/x"), before) << c.path;
        EXPECT_FALSE(has_file("/r/apps/x.old")) << c.path;
    }
}

// Read failures that the run could take for "no list" or "(unknown)" stop it instead: the
// next run must recognise the update as interrupted, or it removes the ".old" files that
// hold the contents from before it.
TEST_F(DriverTest, UnreadableAddedListOrReleaseVersionStopsBeforeThePlan) {
    struct Case {
        const char* name;
        // Which read_file call of the run fails: the fourth reads the release's version, the fifth
        // the added list. The fifth comes after the heading is printed, so that line is part of
        // its expected output.
        int nth_read_file;
        std::string output;
    } cases[] = {
        {"release version", 4, "update: /s/system/version.txt: I/O error\n"},
        {"added list", 5,
         "Halvex 1.0.0 -> 2.0.0\nupdate: /system/added.txt: I/O error\n"
         "nothing changed\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        // Together with the two lines below this is an interrupted update: the list names 2.0.0,
        // and x.old holds the only copy of the earlier content.
        put_file("/r/system/added.txt", "version 2.0.0\n/apps/y\n");
        fake_kernel().files["/r/apps/x.old"] = "old";
        fake_kernel().files.erase("/r/apps/x");
        fake_fail(KernelCall::read_file, c.nth_read_file, ErrorKind::IoError);
        EXPECT_EQ(run("--from /s /r", "y"), 1) << c.name;
        EXPECT_EQ(fake_kernel().console_output, c.output) << c.name;
        EXPECT_EQ(file("/r/apps/x.old"), "old") << c.name;
        // The failure was for one call, so the same command now reads the list, resumes and must
        // still keep x.old.
        EXPECT_EQ(run("--from /s /r", "y"), 0) << c.name;
        EXPECT_EQ(file("/r/apps/x.old"), "old") << c.name;
        EXPECT_EQ(file("/r/apps/x"), "new") << c.name;
    }
}

TEST_F(DriverTest, AnAddedListLongerThanAnyWrittenCountsAsNone) {
    // The heading names the right version, but with its 14 bytes the file is 4110 long and is not
    // believed. The run then starts afresh and clears prev.old, where an I/O error on the same
    // file would have stopped it.
    put_file("/r/system/added.txt", "version 2.0.0\n" + std::string(4096, 'x'));
    put_file("/r/system/prev.old", "from the update before");
    EXPECT_EQ(run("--from /s /r", "y"), 0);
    EXPECT_EQ(fake_kernel().console_output.find("interrupted"), std::string::npos);
    EXPECT_FALSE(has_file("/r/system/prev.old"));
}

// Fetch mode end to end, with releases signed by the build's key, is in
// tests/e2e/test_update_fetch.py; here its refusals before anything is staged.
TEST_F(DriverTest, FetchModeStopsAtTheFirstFetchedFileMissingOrRefused) {
    const std::string nothing = ": nothing fetched: run 'fetch' on the Halvex system first\n";
    const std::string unsigned_line =
        "update: fetched manifest: no signature matches a trusted update key, refusing it\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fetched;
        std::string output;
    } cases[] = {
        {"none", {}, "update: /r/system/fetched/manifest.txt" + nothing},
        {"no signature",
         {{"/manifest.txt", "m"}},
         "update: /r/system/fetched/manifest.sig" + nothing},
        {"no version",
         {{"/manifest.txt", "m"}, {"/manifest.sig", std::string(64, 's')}},
         "update: /r/system/fetched/version.txt" + nothing},
        {"signature of 100 bytes",
         {{"/manifest.txt", "m"}, {"/manifest.sig", std::string(100, 's')}, {"/version.txt", "2"}},
         unsigned_line},
        {"untrusted signature",
         {{"/manifest.txt", "m"}, {"/manifest.sig", std::string(64, 's')}, {"/version.txt", "2"}},
         unsigned_line},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const auto& [name, content] : c.fetched) put_file("/r/system/fetched" + name, content);
        EXPECT_EQ(run("/r/", "y"), 1) << c.name;
        EXPECT_EQ(fake_kernel().console_output, c.output) << c.name;
        EXPECT_FALSE(has_file("/r/system/download/system/manifest.txt")) << c.name;
    }
}

} // namespace
