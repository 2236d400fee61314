// Classification and the plan: tables over the kinds, the plan lines, the order (dropped
// files after the new entries, the version file last) and the added list's limit.
#include "updater/plan.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/updater/update_trees.h"

namespace {

// The target's root is "/r" in all tests. Its two directories exist before anything is planned,
// and everything else is put there by the tests.
class PlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_kernel_reset();
        put_dir("/r/system");
        put_dir("/r/apps");
    }
};

// The order of the rules shows in the rows. A missing file is added, and one equal to the new
// release is unchanged whatever the installed manifest says. One equal to the installed release is
// replaced, and any other content counts as the user's edit and is kept. Without an installed
// manifest edits can't be told, so the file is replaced; the version file is replaced even when
// edited.
TEST_F(PlanTest, ClassifyEntryTable) {
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> on_target;
        std::optional<std::string> installed; // content the installed manifest lists
        bool has_installed_manifest;
        PlanKind kind;
    } cases[] = {
        {"missing", "/apps/x", std::nullopt, "old", true, PlanKind::Add},
        {"equal to the new", "/apps/x", "new", "old", true, PlanKind::Unchanged},
        {"as the previous release", "/apps/x", "old", "old", true, PlanKind::Replace},
        {"edited", "/apps/x", "mine", "old", true, PlanKind::Keep},
        {"not in the installed list", "/apps/x", "mine", std::nullopt, true, PlanKind::Keep},
        {"no installed manifest", "/apps/x", "mine", std::nullopt, false, PlanKind::Replace},
        {"edited version file", "/system/version.txt", "mine", "old", true, PlanKind::Replace},
        {"new equal, installed differs", "/apps/x", "new", "other", true, PlanKind::Unchanged},
    };
    for (const Case& c : cases) {
        // The cases share one tree and mostly one path, so a file left by the case before would
        // turn "missing" into something else.
        fake_kernel().files.erase("/r" + c.path);
        if (c.on_target) put_file("/r" + c.path, *c.on_target);
        const std::string installed = c.installed ? manifest_of({{c.path, *c.installed}}) : "";
        const Text installed_text = txt(installed);
        // A null pointer means that there is no installed manifest, an empty text that there is
        // one which doesn't list the path. For the content "mine" the first gives Replace and the
        // second Keep.
        const Result<PlanKind> kind =
            classify_entry("/r", txt(c.path), txt(digest_of("new")),
                           c.has_installed_manifest ? &installed_text : nullptr);
        ASSERT_TRUE(kind.ok()) << c.name;
        EXPECT_EQ(kind.value, c.kind) << c.name;
    }
}

TEST_F(PlanTest, UpperCaseDigestsMatchAndMalformedOnesNever) {
    put_file("/r/apps/x", "new");
    std::string upper = digest_of("new");
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(classify_entry("/r", "/apps/x", txt(upper), nullptr).value, PlanKind::Unchanged);
    // The correct digest without its first digit. It matches nothing, so the file counts as
    // different although its content is the new one.
    const std::string short_digest = digest_of("new").substr(1);
    EXPECT_EQ(classify_entry("/r", "/apps/x", txt(short_digest), nullptr).value, PlanKind::Replace);
}

// A dropped file is removed only while it still has the installed content. An edited one stays in
// place, and a missing one needs no work, so both count as unchanged.
TEST_F(PlanTest, ClassifyRemovalTable) {
    struct Case {
        const char* name;
        std::optional<std::string> on_target;
        PlanKind kind;
    } cases[] = {
        {"as installed", "old", PlanKind::Remove},
        {"edited", "mine", PlanKind::Unchanged},
        {"missing", std::nullopt, PlanKind::Unchanged},
    };
    for (const Case& c : cases) {
        fake_kernel().files.erase("/r/apps/gone");
        if (c.on_target) put_file("/r/apps/gone", *c.on_target);
        const Result<PlanKind> kind = classify_removal("/r", "/apps/gone", txt(digest_of("old")));
        ASSERT_TRUE(kind.ok()) << c.name;
        EXPECT_EQ(kind.value, c.kind) << c.name;
    }
}

// A file that can't be hashed must not be taken for a changed or missing one, as the plan would
// then replace or add it. The error is handed on instead, also for a directory standing where a
// file is expected.
TEST_F(PlanTest, AHashingErrorIsTheClassificationsError) {
    put_file("/r/apps/x", "old");
    fake_fail(KernelCall::read, 1, ErrorKind::IoError);
    EXPECT_EQ(classify_entry("/r", "/apps/x", txt(digest_of("new")), nullptr).error,
              ErrorKind::IoError);
    put_dir("/r/apps/dir");
    EXPECT_EQ(classify_entry("/r", "/apps/dir", txt(digest_of("new")), nullptr).error,
              ErrorKind::IsADirectory);
}

// The new entries in order, then the dropped files, then the version file wherever it stands.
TEST_F(PlanTest, PlanLinesCountsAndAddedList) {
    // The version file stands first here and must still come out last in the plan. The heading has
    // no space, so it makes no entry and no plan line.
    const std::string new_manifest = manifest_of({
                                         {"/system/version.txt", "2"},
                                         {"/apps/replaced", "new"},
                                         {"/apps/added", "new"},
                                         {"/apps/edited", "new"},
                                         {"/apps/same", "same"},
                                         {"/apps/added2", "new"},
                                     }) +
                                     "#heading-without-any-space\n";
    const std::string installed = manifest_of({
        {"/system/version.txt", "1"},
        {"/apps/replaced", "old"},
        {"/apps/edited", "old"},
        {"/apps/same", "same"},
        {"/apps/dropped", "old"},
        {"/apps/dropped-edited", "old"},
        {"/apps/dropped-missing", "old"},
    });
    put_file("/r/system/version.txt", "1");
    put_file("/r/apps/replaced", "old");
    put_file("/r/apps/edited", "mine");
    put_file("/r/apps/same", "same");
    put_file("/r/apps/dropped", "old");
    put_file("/r/apps/dropped-edited", "mine");
    AddedList added;
    start_added_list(added, "2.0.0");
    UnchangedMemo memo;
    const Text installed_text = txt(installed);
    const PlanResult plan = make_plan("/r", txt(new_manifest), &installed_text, added, memo);
    ASSERT_TRUE(plan.failure.ok());
    EXPECT_EQ(fake_kernel().console_output,
              "  replace /apps/replaced\n"
              "  add     /apps/added\n"
              "  keep    /apps/edited (edited, the new version is written as .new)\n"
              "  add     /apps/added2\n"
              "  remove  /apps/dropped\n"
              "  replace /system/version.txt\n");
    // The 3 unchanged files are same, dropped-edited and dropped-missing, none of which has a plan
    // line. The two adds are added and added2, the two replacements replaced and the version file;
    // one file is kept and one removed.
    const uint64_t expected[plan_kind_count] = {3, 2, 2, 1, 1};
    for (size_t kind = 0; kind < plan_kind_count; kind++) {
        EXPECT_EQ(plan.counts.by_kind[kind], expected[kind]) << kind;
    }
    // 2 + 2 + 1 + 1: the kept file counts as changed, because its new version is still written
    // beside it.
    EXPECT_EQ(changed_files(plan.counts), 6u);
    EXPECT_EQ(str(added_list_text(added)), "version 2.0.0\n/apps/added\n/apps/added2\n");
    EXPECT_TRUE(fake_kernel().files.count("/r/system/added.txt") == 0) << "the plan writes nothing";
}

// A path is 6 + 40 + 1 + 20 characters and a number of one or two digits. With line ends, the full
// list would take 14 bytes for the version line, 10 × 69 and 50 × 70, which is 4204 bytes.
TEST_F(PlanTest, AnAddedListOver4096BytesFailsThePlanWithTooLarge) {
    std::string new_manifest;
    std::string last;
    for (int i = 0; i < 60; i++) {
        last = "/apps/" + std::string(40, 'a') + "/" + std::string(20, 'b') + std::to_string(i);
        new_manifest += manifest_of({{last, "x"}});
    }
    AddedList added;
    start_added_list(added, "2.0.0");
    UnchangedMemo memo;
    const PlanResult plan = make_plan("/r", txt(new_manifest), nullptr, added, memo);
    EXPECT_EQ(plan.failure.error, ErrorKind::TooLarge);
    // The entry that doesn't fit must not push the length past the buffer.
    EXPECT_LE(added.length, added_list_bytes);
    // The failing path's plan line is printed before the refusal.
    EXPECT_EQ(str(plan.failure.path),
              fake_kernel().console_output.substr(fake_kernel().console_output.rfind("/apps/"),
                                                  str(plan.failure.path).size()));
    // The failure comes while planning, so nothing has been created or written on the target.
    EXPECT_EQ(fake_calls(KernelCall::write_file) + fake_calls(KernelCall::create), 0);
}

// Repeats a whole piece, as the multi-byte characters below can't be repeated with
// std::string(count, char).
std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; i++) text += piece;
    return text;
}

struct LongNameCase {
    std::string name;
    const char* on_target; // nullptr: missing (add); else the target's content
    bool dropped;          // in the installed manifest only (remove)
    bool refused;
};

// A name of 61 to 64 characters is valid, but its ".old" and ".new" are not: a file the
// update changes under such a name is refused before anything changes, whatever it
// would do with it; one the update leaves alone is no concern.
TEST_F(PlanTest, ANameWithoutRoomForASideFileIsRefusedWhenTheFileChanges) {
    // ".old" and ".new" take 4 characters, so 60 + 4 = 64 just fits and 61 + 4 = 65 doesn't. The
    // row of 60 three-byte characters is 180 bytes long and passes, so the limit is not counted in
    // bytes.
    const std::vector<LongNameCase> cases = {
        {std::string(60, 'a'), nullptr, false, false},
        {std::string(61, 'a'), nullptr, false, true},
        {std::string(64, 'a'), nullptr, false, true},
        {std::string(64, 'a'), "old", false, true},  // replace
        {std::string(64, 'a'), "mine", false, true}, // keep
        {std::string(64, 'a'), "new", false, false}, // unchanged
        {std::string(64, 'a'), "old", true, true},   // remove
        {repeated("\xe6\xbc\xa2", 60), nullptr, false, false},
        {repeated("\xf0\x9f\x98\x80", 61), nullptr, false, true},
    };
    for (const LongNameCase& c : cases) {
        // Called by hand because all cases run within one test: each needs an empty tree and an
        // empty console.
        SetUp();
        const std::string path = "/apps/" + c.name;
        // For a removal the name must be missing from the new manifest, so that lists some other
        // file instead.
        const std::string new_manifest =
            c.dropped ? manifest_of({{"/apps/other", "x"}}) : manifest_of({{path, "new"}});
        // The path is always installed with "old", so the target's content alone decides between
        // replace ("old"), keep ("mine") and unchanged ("new").
        const std::string installed = manifest_of({{path, "old"}});
        if (c.on_target != nullptr) put_file("/r" + path, c.on_target);
        AddedList added;
        start_added_list(added, "2.0.0");
        UnchangedMemo memo;
        const Text installed_text = txt(installed);
        const PlanResult plan = make_plan("/r", txt(new_manifest), &installed_text, added, memo);
        EXPECT_EQ(plan.failure.error, c.refused ? ErrorKind::InvalidName : no_error) << path;
        if (c.refused) EXPECT_EQ(str(plan.failure.path), path);
        // The refusal comes before the file's plan line is printed, unlike an overfull added list,
        // where the line is already out.
        if (c.refused) EXPECT_EQ(fake_kernel().console_output.find(c.name), std::string::npos);
    }
}

// Planning writes nothing, so the second entry finds the file just as missing as the first did,
// and both count as adds although their digests differ.
TEST_F(PlanTest, DuplicatePathsArePlannedOnceEach) {
    const std::string new_manifest = manifest_of({{"/apps/x", "a"}, {"/apps/x", "b"}});
    AddedList added;
    start_added_list(added, "2");
    UnchangedMemo memo;
    const PlanResult plan = make_plan("/r", txt(new_manifest), nullptr, added, memo);
    EXPECT_EQ(count_of(const_cast<PlanCounts&>(plan.counts), PlanKind::Add), 2u);
}

// Indexes follow the plan's order, here that of the manifest: 0 is the added file, 1 the unchanged
// one.
TEST_F(PlanTest, TheMemoRemembersUnchangedFilesByPlanIndex) {
    put_file("/r/apps/same", "same");
    const std::string new_manifest = manifest_of({{"/apps/new", "n"}, {"/apps/same", "same"}});
    AddedList added;
    start_added_list(added, "2");
    UnchangedMemo memo;
    ASSERT_TRUE(make_plan("/r", txt(new_manifest), nullptr, added, memo).failure.ok());
    EXPECT_FALSE(was_unchanged(memo, 0));
    EXPECT_TRUE(was_unchanged(memo, 1));
    // An index of plan_items_max answers false, so the caller treats such a file as not known to
    // be unchanged.
    EXPECT_FALSE(was_unchanged(memo, plan_items_max));
}

} // namespace
