// The order in which the host's changes reach the disk, read from its own record of them
// (HALVEX_TRACE), and every failure branch of a commit reached through the host-operation
// faults (HALVEX_FAULT "host-flush", "host-rename", "host-piece", "host-drain").
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/unit/host/host_fixture.h"

namespace {

struct DurabilityTest : HostKernelTest {
    std::string log_path;

    void SetUp() override {
        HostKernelTest::SetUp();
        log_path = root + ".log";
        configure_with(nullptr);
    }
    void TearDown() override {
        HostKernelTest::TearDown();
        std::filesystem::remove(log_path);
    }

    void configure_with(const char* faults) {
        HostSettings settings;
        settings.root = root.c_str();
        settings.faults = faults;
        settings.trace = log_path.c_str();
        ASSERT_EQ(host_kernel_configure(settings), "");
    }

    int64_t open_write(std::string_view path) {
        return call_path(KernelCall::open, path, static_cast<uint64_t>(OpenMode::Write));
    }
    int64_t write(int64_t handle, std::string_view data) {
        return call(KernelCall::write, handle, address_of(data.data()), data.size());
    }
    int64_t close(int64_t handle, Commit commit) {
        return call(KernelCall::close, handle, static_cast<uint64_t>(commit));
    }
    int64_t commit(std::string_view path, std::string_view data) {
        const int64_t handle = open_write(path);
        if (handle < 0) return handle;
        if (const int64_t written = write(handle, data); written < 0) {
            (void)close(handle, Commit::Abandon);
            return written;
        }
        return close(handle, Commit::Keep);
    }

    // The record so far as "kind path-below-the-root" lines; a temporary file's name is
    // shown as "temp", the bytes of writes are left out.
    std::vector<std::string> record() const {
        host_kernel_wait_for_commits();
        std::ifstream in(log_path, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, path, second;
            fields >> kind >> path >> second;
            if (kind == "write") in.ignore(std::stoll(line.substr(line.rfind(' ') + 1)));
            if (kind == "truncate" || kind == "write") continue;
            std::string shown = kind;
            for (std::string p : {path, kind == "rename" ? second : std::string()}) {
                if (p.empty()) continue;
                if (p.starts_with(root)) p = p.substr(root.size());
                if (p.find(".halvex-write-") != p.npos) p = p.substr(0, p.rfind('/') + 1) + "temp";
                shown += " " + (p.empty() ? "/" : p);
            }
            lines.push_back(shown);
        }
        return lines;
    }

    // The position of `line` in the record, or -1.
    int64_t position(const std::string& line) const {
        const std::vector<std::string> lines = record();
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i] == line) return static_cast<int64_t>(i);
        }
        return -1;
    }

    bool no_temp_files(std::string_view dir) const {
        return host_names(dir).find(".halvex-write-") == std::string::npos;
    }
};

// The commit: the file's bytes on the disk, then its name, and the directory holding the
// name on the disk before anything later changes.
TEST_F(DurabilityTest, ACommitFlushesItsFileThenRenamesThenFlushesItsDirectoryBeforeTheNextChange) {
    make_dir("a");
    make_dir("b");
    put("b/g", "gone");
    put("a/f", "old");
    ASSERT_EQ(commit("/a/f", "new"), 0);
    ASSERT_EQ(call_path(KernelCall::remove, "/b/g"), 0);
    const std::vector<std::string> expected = {
        "create /a/temp", "fsync /a/temp", "rename /a/temp /a/f", "fsync /a", "unlink /b/g",
    };
    EXPECT_EQ(record(), expected);
}

// Commits made one after the other, in several directories, reach the disk in the
// program's order: each file is flushed before its rename, and each rename's directory is
// flushed before the next rename, however far the files' own flushes run ahead.
TEST_F(DurabilityTest, CommitsInARowAreRenamedInOrderEachAfterTheLastIsDurable) {
    const std::vector<std::string> dirs = {"a", "b", "c"};
    for (const std::string& dir : dirs) make_dir(dir);
    std::vector<std::string> targets;
    // More than the queue holds at once: the program waits for room, in order.
    for (int i = 0; i < 100; i++) {
        targets.push_back("/" + dirs[i % 3] + "/f" + std::to_string(i));
        ASSERT_EQ(commit(targets.back(), std::string(1000 + i, 'x')), 0) << i;
    }
    const std::vector<std::string> lines = record();
    size_t at = 0;
    for (size_t i = 0; i < targets.size(); i++) {
        const std::string dir = targets[i].substr(0, 2);
        const std::string rename = "rename " + dir + "/temp " + targets[i];
        const auto found = std::find(lines.begin() + at, lines.end(), rename);
        ASSERT_NE(found, lines.end()) << rename;
        const size_t renamed = static_cast<size_t>(found - lines.begin());
        // The directory of the rename before is flushed between the two renames.
        if (i > 0) {
            const std::string before = "fsync " + targets[i - 1].substr(0, 2);
            EXPECT_NE(std::find(lines.begin() + at, found, before), found) << rename;
        }
        at = renamed + 1;
    }
    // Every rename's file flush comes before it: as many file flushes as renames precede
    // each rename.
    size_t flushed = 0, renamed = 0;
    for (const std::string& line : lines) {
        if (line.starts_with("fsync ") && line.ends_with("/temp")) flushed++;
        if (line.starts_with("rename ")) EXPECT_LE(++renamed, flushed) << line;
    }
    for (size_t i = 0; i < targets.size(); i++) {
        EXPECT_EQ(get(targets[i].substr(1)), std::string(1000 + i, 'x')) << targets[i];
    }
    for (const std::string& dir : dirs) EXPECT_TRUE(no_temp_files(dir)) << dir;
}

// Each kind of change waits for the directory of the change before it, and so does what
// the program writes to the console.
TEST_F(DurabilityTest, EveryChangeAndEveryConsoleWriteComesAfterTheEarlierChangeIsDurable) {
    struct Case {
        const char* name;
        std::function<int64_t(DurabilityTest&)> change;
        const char* recorded;
    } cases[] = {
        {"create", [](DurabilityTest& t) { return t.create("/b/new", CreateKind::File); },
         "create /b/new"},
        {"create a directory",
         [](DurabilityTest& t) { return t.create("/b/dir", CreateKind::Directory); },
         "mkdir /b/dir"},
        {"remove", [](DurabilityTest& t) { return t.call_path(KernelCall::remove, "/b/g"); },
         "unlink /b/g"},
        {"rename", [](DurabilityTest& t) { return t.rename("/b/g", "g.old"); },
         "rename /b/g /b/g.old"},
        {"write_file", [](DurabilityTest& t) { return t.write_file("/b/w", "w"); },
         "rename /b/temp /b/w"},
        {"commit", [](DurabilityTest& t) { return t.commit("/b/c", "c"); }, "rename /b/temp /b/c"},
        {"console",
         [](DurabilityTest& t) {
             static constexpr std::string_view text = "";
             return t.call(KernelCall::console_write, address_of(text.data()), 0);
         },
         "console -"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        make_dir("a");
        make_dir("b");
        put("b/g", "g");
        ASSERT_EQ(create("/a/first", CreateKind::File), 0) << c.name;
        ASSERT_GE(c.change(*this), 0) << c.name;
        const int64_t flushed = position("fsync /a");
        ASSERT_GE(flushed, 0) << c.name;
        EXPECT_LT(position("create /a/first"), flushed) << c.name;
        EXPECT_LT(flushed, position(c.recorded)) << c.name;
    }
}

// A failure inside the commit, at each of its steps. What is known when the close is
// called (a byte that did not reach the file) is its answer; the flush and the rename come
// behind the program, and the next call on the path answers them. Either way the target
// keeps its old content, no temporary file is left, and once answered the next commit of
// the path goes ahead.
TEST_F(DurabilityTest, ACommitThatFailsAtAnyStepReportsItAndReplacesNothing) {
    struct Case {
        const char* fault;
        ErrorKind kind;
        bool known_at_close;
    } cases[] = {
        {"host-drain:1:IoError", ErrorKind::IoError, true},
        {"host-flush:1:NoSpaceLeft", ErrorKind::NoSpaceLeft, false},
        {"host-rename:1:IoError", ErrorKind::IoError, false},
        {"host-piece:1:NoSpaceLeft", ErrorKind::NoSpaceLeft, true},
    };
    for (const Case& c : cases) {
        configure_with(c.fault);
        put("f", "old");
        const int64_t committed = commit("/f", "new");
        if (c.known_at_close) {
            EXPECT_EQ(kind_of(committed), c.kind) << c.fault;
        } else {
            EXPECT_EQ(committed, 0) << c.fault;
            int64_t result = 0;
            (void)answer(KernelCall::read_file, "/f", 16, &result);
            EXPECT_EQ(kind_of(result), c.kind) << c.fault;
        }
        EXPECT_EQ(get("f"), "old") << c.fault;
        EXPECT_TRUE(no_temp_files("")) << c.fault << ": " << host_names("");
        EXPECT_EQ(commit("/f", "again"), 0) << c.fault;
        EXPECT_EQ(answer(KernelCall::read_file, "/f", 16), "again") << c.fault;
    }
}

// A call that reads sees every commit made before it, though the commits finish behind
// the program: a file large enough that its flush takes a while, read, listed and looked
// at right after its close.
TEST_F(DurabilityTest, ACallAfterACommitSeesIt) {
    const std::string content(8 << 20, 'n');
    make_dir("d");
    put("d/f", "old");
    ASSERT_EQ(commit("/d/f", content), 0);
    EXPECT_EQ(answer(KernelCall::stat, "/d/f", 256).substr(0, 10), "f 8388608 ");
    ASSERT_EQ(commit("/d/g", "new"), 0);
    EXPECT_NE(answer(KernelCall::list_dir, "/d", 4096).find(" g\n"), std::string::npos);
    ASSERT_EQ(commit("/d/h", content), 0);
    EXPECT_EQ(answer(KernelCall::read_file, "/d/h", content.size() + 1), content);
    ASSERT_EQ(commit("/d/i", "i"), 0);
    EXPECT_EQ(kind_of(create("/d/i", CreateKind::File)), ErrorKind::AlreadyExists);
    ASSERT_EQ(commit("/d/j", "j"), 0);
    EXPECT_EQ(kind_of(create("/d/j/k", CreateKind::File)), ErrorKind::NotADirectory);
    ASSERT_EQ(commit("/d/big", content), 0); // the next commit waits behind this one
    ASSERT_EQ(commit("/d/k", "k"), 0);
    EXPECT_EQ(call_path(KernelCall::remove, "/d/k"), 0);
    EXPECT_FALSE(exists("d/k"));
}

// A commit that fails behind the program fails every commit made after it until the
// program is told, so that no later name reaches the disk without the lost one; the
// program is told at the next call on either path, or at the next change.
TEST_F(DurabilityTest, AFailedQueuedCommitStopsTheLaterOnesUntilItIsAnswered) {
    configure_with("host-flush:1:IoError"); // the first commit's own file
    put("f", "old");
    ASSERT_EQ(commit("/f", "new"), 0);
    const int64_t second = commit("/g", "later");
    EXPECT_TRUE(second == 0 || kind_of(second) == ErrorKind::IoError) << second;
    const int64_t change = create("/h", CreateKind::File);
    // Told once: at the second commit (which then changed nothing) or at the change.
    EXPECT_NE(second == 0, change == 0) << second << " " << change;
    if (change != 0) EXPECT_EQ(kind_of(change), ErrorKind::IoError);
    EXPECT_EQ(get("f"), "old");
    EXPECT_FALSE(exists("g"));
    EXPECT_EQ(exists("h"), change == 0);
    EXPECT_TRUE(no_temp_files(""));
    EXPECT_EQ(commit("/g", "now"), 0);
    EXPECT_EQ(get("g"), "now");
}

// A piece that fails in the background is answered by a later write (once the writer has
// come to it) or by the commit, and the commit replaces nothing.
TEST_F(DurabilityTest, ABackgroundPieceThatFailsIsReportedLaterAndNeverCommitted) {
    configure_with("host-piece:1:IoError");
    put("f", "old");
    const int64_t handle = open_write("/f");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(write(handle, "first"), 5) << "the piece is written after the call answers";
    const int64_t second = write(handle, "second");
    EXPECT_TRUE(second == 6 || kind_of(second) == ErrorKind::IoError) << second;
    EXPECT_EQ(kind_of(close(handle, Commit::Keep)), ErrorKind::IoError);
    EXPECT_EQ(get("f"), "old");
    EXPECT_TRUE(no_temp_files(""));
}

// The directory flush of a commit fails when the next change comes: that change is refused
// before it is made, and so is every later one, so that nothing after the lost change can
// reach the disk; the later write leaves no temporary file.
TEST_F(DurabilityTest, AFailedDirectoryFlushStopsEveryLaterChange) {
    configure_with("host-flush:2:IoError"); // 1 is the committed file's own flush
    put("g", "kept");
    ASSERT_EQ(commit("/f", "new"), 0);
    EXPECT_EQ(kind_of(call_path(KernelCall::remove, "/g")), ErrorKind::IoError);
    EXPECT_EQ(get("g"), "kept");
    EXPECT_EQ(kind_of(write_file("/h", "later")), ErrorKind::IoError);
    EXPECT_EQ(kind_of(commit("/i", "later")), ErrorKind::IoError);
    EXPECT_FALSE(exists("h"));
    EXPECT_FALSE(exists("i"));
    EXPECT_TRUE(no_temp_files(""));
    EXPECT_EQ(position("unlink /g"), -1);
}

// Where the file system has no RENAME_NOREPLACE (it answers EINVAL), the rename checks the
// new name itself: a free name is taken, a taken one is AlreadyExists and stays as it was.
TEST_F(DurabilityTest, WithoutRenameNoReplaceTheRenameStillNeverReplaces) {
    configure_with("host-rename:1:InvalidArgument");
    put("a", "a");
    EXPECT_EQ(rename("/a", "b"), 0);
    EXPECT_EQ(get("b"), "a");
    configure_with("host-rename:1:InvalidArgument");
    put("c", "c");
    EXPECT_EQ(kind_of(rename("/b", "c")), ErrorKind::AlreadyExists);
    EXPECT_EQ(get("b"), "a");
    EXPECT_EQ(get("c"), "c");
}

// A real file system that fills up while the background writer puts a large file into it:
// the failure comes back at a write or at the commit, the old file stays, and no temporary
// file is left. The small file system is a tmpfs in a mount namespace of a child process.
TEST_F(DurabilityTest, AFullFileSystemUnderTheBackgroundWriterReplacesNothing) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("halvex-test", root.c_str(), "tmpfs", 0, "size=512k") != 0) {
            _exit(77); // no mount namespaces here
        }
        configure_with(nullptr);
        put("f", "old");
        const std::string piece(64 * 1024, 'x');
        const int64_t handle = open_write("/f");
        int64_t result = 0;
        for (int i = 0; i < 32 && result >= 0; i++) result = write(handle, piece);
        result =
            result < 0 ? (close(handle, Commit::Abandon), result) : close(handle, Commit::Keep);
        const bool kept =
            kind_of(result) == ErrorKind::NoSpaceLeft && get("f") == "old" && no_temp_files("");
        (void)umount(root.c_str());
        _exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small tmpfs";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
