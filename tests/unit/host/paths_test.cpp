// The sandbox: nothing reaches outside the root, whatever the path or the links in it;
// and the Halvex name rule.
#include <unistd.h>

#include <algorithm>

#include "platform/host/settings.h"
#include "tests/unit/host/host_fixture.h"

namespace {

// Drives the host kernel's file calls with paths and links that try to leave the root, then with
// names on both sides of the name rule. SetUp builds a small tree in the root and a sibling
// directory outside it, with links that stay in, lead out, loop or dangle. The tests then compare
// error kinds, and after refused writes they look at the real file system to see that nothing
// changed. Some tests configure the kernel again with other settings, so the fixture's root no
// longer applies after that point.
struct PathsTest : HostKernelTest {
    std::string outside; // a sibling of the root with a file the program must not reach

    void SetUp() override {
        // The base fixture has to run first, as root is used on the next line.
        HostKernelTest::SetUp();
        // The sibling's path begins with the root's own path, so a check that merely compared
        // leading text would take it for something inside.
        outside = root + "-outside";
        std::filesystem::create_directories(outside);
        std::ofstream(outside + "/secret") << "secret";
        make_dir("a");
        put("a/f", "inside");
        const std::string outside_name = std::filesystem::path(outside).filename();
        link("/etc", "etc_link");
        link("../" + outside_name, "up");
        // Two steps lead out here: chain1 to chain2 to /etc. A link may be made before its target
        // exists.
        link("chain2", "chain1");
        link("/etc", "chain2");
        // Goes into a, back to the root, above it and then down to the secret, so the link's own
        // text does the climbing.
        link("a/../../" + outside_name + "/secret", "up_file");
        // An absolute target counts as leaving the root even when it names a directory inside it;
        // see the escapes list.
        link(root + "/a", "absolute_inside");
        link("a", "inside");
        // A relative target starts from the link's own directory: a/../a/f is a/f, which stays
        // inside.
        link("../a/f", "a/sibling");
        link("loop", "loop");
        link("missing", "dangling");
    }
    void TearDown() override {
        std::filesystem::remove_all(outside);
        HostKernelTest::TearDown();
    }
    void link(const std::string& target, const std::string& name) const {
        // A failed ASSERT leaves just this helper; SetUp carries on with the next link.
        ASSERT_EQ(symlink(target.c_str(), host_path(name).c_str()), 0);
    }
    // Gives no_error when the read succeeds, so a test can compare the outcome with a single
    // value.
    ErrorKind read_kind(std::string_view path) {
        int64_t result;
        (void)answer(KernelCall::read_file, path, 64, &result);
        return result < 0 ? kind_of(result) : no_error;
    }
};

// Paths whose lookup leaves the root: textual ".." above "/", and links that lead out.
constexpr std::string_view escapes[] = {
    "..",
    "../x",
    "/..",
    "/../x",
    "/a/../../x",
    "/a/../..",
    "a/../../outside/secret",
    "/etc_link/passwd",
    "/etc_link",
    "/up/secret",
    "/up",
    "/up_file",
    "/chain1/passwd",
    "/absolute_inside/f",
    "/inside/../../x",
    "/loop",
};

// The escapes that end in the link itself: stat describes the link, as "l", and nothing of
// what lies outside.
constexpr std::string_view links_themselves[] = {"/etc_link", "/up", "/up_file", "/loop"};

TEST_F(PathsTest, EveryWayOutOfTheRootIsInvalidPath) {
    for (std::string_view path : escapes) {
        EXPECT_EQ(read_kind(path), ErrorKind::InvalidPath) << path;
        int64_t result;
        const std::string stat = answer(KernelCall::stat, path, stat_bytes, &result);
        if (std::find(std::begin(links_themselves), std::end(links_themselves), path) !=
            std::end(links_themselves)) {
            EXPECT_EQ(stat.substr(0, 2), "l ") << path;
        } else {
            EXPECT_EQ(kind_of(result), ErrorKind::InvalidPath) << path;
        }
        (void)answer(KernelCall::list_dir, path, list_dir_bytes, &result);
        EXPECT_EQ(kind_of(result), ErrorKind::InvalidPath) << path;
        EXPECT_EQ(kind_of(call_path(KernelCall::open, path, 0)), ErrorKind::InvalidPath) << path;
    }
}

// Calls that would create, change or remove something outside the root.
TEST_F(PathsTest, NothingOutsideTheRootIsCreatedChangedOrRemoved) {
    EXPECT_EQ(kind_of(write_file("/up/new", "x")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(write_file("/up/secret", "x")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(create("/up/new", CreateKind::File)), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(create("/etc_link/new", CreateKind::Directory)), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(call_path(KernelCall::remove, "/up/secret")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(rename("/up/secret", "taken")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(call_path(KernelCall::open, "/a/../../x", 1)), ErrorKind::InvalidPath);
    // The mode change follows a link in the last place, so /up_file is refused here, while the
    // write below replaces that link.
    EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "/up_file", 0, 0777)),
              ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(write_file("../escaped", "x")), ErrorKind::InvalidPath);
    // A write to a link replaces the link itself, inside the root.
    EXPECT_EQ(write_file("/up_file", "planted"), 7);
    // symlink_status does not follow links, so a link still in place would fail this check.
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(host_path("up_file"))));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside)) {
        names.insert(entry.path().filename());
    }
    EXPECT_EQ(names, std::set<std::string>{"secret"});
    std::ifstream secret(outside + "/secret");
    std::string content;
    secret >> content;
    EXPECT_EQ(content, "secret");
    // This is where "../escaped" would have landed had it been followed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root).parent_path() / "escaped"));
}

TEST_F(PathsTest, PathsAndLinksThatStayInsideWork) {
    for (std::string_view path :
         {"/a/f", "a/f", "//a//f", "/a/./f", "/a/../a/f", "/inside/f", "/a/sibling", "/./a/f"}) {
        EXPECT_EQ(answer(KernelCall::read_file, path, 64), "inside") << path;
    }
    EXPECT_NE(answer(KernelCall::list_dir, "/", list_dir_bytes), "");
    EXPECT_EQ(answer(KernelCall::stat, "/", stat_bytes).substr(0, 2), "d ");
}

// Reads follow a link that stays inside; a write follows none, so no link can send it to
// another place than its path names. A link as the last component is the write's own
// entry: the new file replaces it.
TEST_F(PathsTest, AWriteThroughALinkOnThePathIsRefusedAndAReadFollowsIt) {
    EXPECT_EQ(answer(KernelCall::read_file, "/inside/f", 64), "inside");
    EXPECT_EQ(answer(KernelCall::stat, "/inside", stat_bytes).substr(0, 2), "l ");
    EXPECT_EQ(answer(KernelCall::stat, "/inside/f", stat_bytes).substr(0, 2), "f ");
    EXPECT_EQ(kind_of(write_file("/inside/f", "x")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(write_file("/inside/new", "x")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(create("/inside/d", CreateKind::Directory)), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(call_path(KernelCall::open, "/inside/f", 1)), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(call_path(KernelCall::remove, "/inside/f")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(rename("/inside/f", "g")), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "/inside/f", 0, 0644)),
              ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "/absolute_inside", 0, 0644)),
              ErrorKind::InvalidPath);
    EXPECT_EQ(get("a/f"), "inside");
    EXPECT_FALSE(std::filesystem::exists(host_path("a/new")));
    EXPECT_FALSE(std::filesystem::exists(host_path("a/d")));
    // A link that ends the path leads the write to its file, and the link stays.
    EXPECT_EQ(write_file("/a/sibling", "own"), 3);
    EXPECT_TRUE(std::filesystem::is_symlink(host_path("a/sibling")));
    EXPECT_EQ(get("a/f"), "own");
}

// InvalidPath alone would send the user looking for a fault in the path's text.
TEST_F(PathsTest, AWriteRefusedForALinkGivesThatReasonUntilTheNextCall) {
    const std::string link_reason = "a write below HALVEX_ROOT follows no symbolic link";
    EXPECT_EQ(kind_of(write_file("/inside/new", "x")), ErrorKind::InvalidPath);
    EXPECT_EQ(reason(), link_reason);
    EXPECT_EQ(reason(), link_reason); // asking does not forget it
    EXPECT_EQ(reason(link_reason.size() - 1), "result " + std::to_string(-5)); // TooLarge
    EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "/absolute_inside", 0, 0644)),
              ErrorKind::InvalidPath);
    EXPECT_EQ(reason(), link_reason);
    EXPECT_EQ(answer(KernelCall::read_file, "/inside/f", 64), "inside");
    EXPECT_EQ(reason(), "");
    // Refusals the kind explains by itself have no reason, nor has a read that a link
    // would lead out of the root.
    EXPECT_EQ(kind_of(write_file("/../x", "x")), ErrorKind::InvalidPath);
    EXPECT_EQ(reason(), "");
    EXPECT_EQ(read_kind("/up/secret"), ErrorKind::InvalidPath);
    EXPECT_EQ(reason(), "");
}

TEST_F(PathsTest, ListDirShowsLinksByWhatTheyLeadToAndLeavesOutTheOthers) {
    const std::string listing = answer(KernelCall::list_dir, "/", list_dir_bytes);
    // The blank before and the newline after make the match a whole name; without the blank,
    // "absolute_inside" could match as well.
    const size_t inside = listing.find(" inside\n");
    ASSERT_NE(inside, std::string::npos);
    // Finds the start of the entry's line. On the first line rfind gives npos, and npos + 1 wraps
    // to 0, the start of the listing.
    EXPECT_EQ(listing[listing.rfind('\n', inside) + 1], 'd'); // the link leads to a directory
    for (std::string_view left_out : {" etc_link\n", " up\n", " chain1\n", " up_file\n",
                                      " absolute_inside\n", " loop\n", " dangling\n"}) {
        EXPECT_EQ(listing.find(left_out), std::string::npos) << left_out;
    }
}

TEST_F(PathsTest, AnEmptyPathIsInvalidPath) {
    EXPECT_EQ(read_kind(""), ErrorKind::InvalidPath);
    EXPECT_EQ(kind_of(create("", CreateKind::File)), ErrorKind::InvalidPath);
}

TEST_F(PathsTest, CallsThatNeedANameRefuseTheRootAndDotNames) {
    // The first two have no last name at all, and the others end in a dot name, so there is no
    // entry to create, replace, remove or rename.
    for (std::string_view path : {"/", "//", "/a/.", "/a/.."}) {
        EXPECT_EQ(kind_of(create(path, CreateKind::Directory)), ErrorKind::InvalidPath) << path;
        EXPECT_EQ(kind_of(write_file(path, "x")), ErrorKind::InvalidPath) << path;
        EXPECT_EQ(kind_of(call_path(KernelCall::remove, path)), ErrorKind::InvalidPath) << path;
        EXPECT_EQ(kind_of(rename(path, "b")), ErrorKind::InvalidPath) << path;
    }
}

TEST_F(PathsTest, APathLongerThan4096BytesIsInvalidPath) {
    std::string path;
    while (path.size() <= 4096) path += "/a";
    // The loop adds two bytes at a time and goes on at exactly 4096, so the path ends up 4098
    // bytes long. Its names are valid by themselves.
    EXPECT_EQ(read_kind(path), ErrorKind::InvalidPath);
}

TEST_F(PathsTest, WithoutARootPathsAreUsedAsGiven) {
    // Default settings have no root, and an empty string from configure means success.
    HostSettings settings;
    ASSERT_EQ(host_kernel_configure(settings), "");
    EXPECT_EQ(answer(KernelCall::read_file, root + "/a/f", 64), "inside");
    EXPECT_EQ(answer(KernelCall::read_file, root + "/a/../a/f", 64), "inside");
    // The same file that the sandbox hides is readable now, so it is the root setting that
    // confines paths.
    EXPECT_EQ(answer(KernelCall::read_file, outside + "/secret", 64), "secret");
    EXPECT_EQ(answer(KernelCall::read_file, root + "/inside/f", 64), "inside");
}

TEST_F(PathsTest, ARootThatIsNotADirectoryIsRefused) {
    HostSettings settings;
    // Kept in a variable because settings.root just points at its characters, which must live
    // until configure has run.
    const std::string file = host_path("a/f");
    settings.root = file.c_str();
    EXPECT_NE(host_kernel_configure(settings).find("HALVEX_ROOT"), std::string::npos);
    settings.root = "/nonexistent-halvex-root";
    EXPECT_NE(host_kernel_configure(settings), "");
}

// ---- names --------------------------------------------------------------------------

std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += piece;
    return text;
}

// Strings rather than views, because some are built at run time.
const std::string invalid_names[] = {
    "a\"b",
    "a*b",
    "a:b",
    "a<b",
    "a>b",
    "a?b",
    "a\\b",
    "a|b",
    repeated("x", 65),
    repeated("\xc3\xa9", 65), // 65 characters of two bytes
    "\xff",                   // not UTF-8
    "\xc0\xaf",               // an overlong "/"
    "\xed\xa0\x80",           // a surrogate
    std::string("a\0b", 3),   // a byte no Linux name can hold
};

// The limit of 64 counts characters, not bytes. Four-byte characters could not reach it on the
// usual Linux file systems, where a name ends at 255 bytes and 64 of them need 256.
const std::string valid_names[] = {
    "a",
    "with blank",
    ".hidden",
    "...",
    repeated("x", 64),
    repeated("\xc3\xa9", 64),     // 64 characters, 128 bytes
    repeated("\xe6\x97\xa5", 64), // 64 characters, 192 bytes
    "\xf0\x9f\x98\x80",
    "tab\there",
};

TEST_F(PathsTest, NamesOutsideTheHalvexRuleAreInvalidNameForEveryCall) {
    for (const std::string& name : invalid_names) {
        const std::string path = "/a/" + name;
        EXPECT_EQ(kind_of(create(path, CreateKind::File)), ErrorKind::InvalidName) << name;
        EXPECT_EQ(kind_of(create(path, CreateKind::Directory)), ErrorKind::InvalidName) << name;
        EXPECT_EQ(kind_of(write_file(path, "x")), ErrorKind::InvalidName) << name;
        EXPECT_EQ(kind_of(call_path(KernelCall::open, path, 1)), ErrorKind::InvalidName) << name;
        EXPECT_EQ(kind_of(rename("/a/f", name)), ErrorKind::InvalidName) << name;
        EXPECT_EQ(read_kind(path), ErrorKind::InvalidName) << name;
        // A bad name in the middle of a path is reported too, ahead of the fact that nothing
        // exists there.
        EXPECT_EQ(read_kind(path + "/below"), ErrorKind::InvalidName) << name;
    }
    // Just the two entries from SetUp remain, so the refused calls left nothing behind and the
    // rename did not move f.
    EXPECT_EQ(host_names("a"), "f\nsibling\n");
}

TEST_F(PathsTest, RenameTakesABareNameOnly) {
    for (std::string_view name : {"b/c", "/b", "", ".", ".."}) {
        EXPECT_EQ(kind_of(rename("/a/f", name)), ErrorKind::InvalidName) << name;
    }
    // 65 characters of four bytes are 260 bytes, over the file system's usual limit as well, yet
    // the answer must still be InvalidName.
    EXPECT_EQ(kind_of(rename("/a/f", repeated("\xf0\x9f\x98\x80", 65))), ErrorKind::InvalidName);
}

TEST_F(PathsTest, NamesWithinTheRuleWork) {
    for (const std::string& name : valid_names) {
        EXPECT_EQ(create("/a/" + name, CreateKind::File), 0) << name;
        EXPECT_EQ(write_file("/a/" + name, "x"), 1) << name;
        // Renaming away and back tries the name as both source and target, and frees "renamed" for
        // the next round. The read at the end shows that the content came along.
        EXPECT_EQ(rename("/a/" + name, "renamed"), 0) << name;
        EXPECT_EQ(rename("/a/renamed", name), 0) << name;
        EXPECT_EQ(answer(KernelCall::read_file, "/a/" + name, 8), "x") << name;
    }
}

} // namespace
