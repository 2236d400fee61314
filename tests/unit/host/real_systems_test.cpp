// The host kernel on a real Linux machine: entries Halvex cannot have (FIFOs, sockets)
// never make a program wait, a committed write sweeps what killed runs left behind, and
// without a root the machine's own system directories are never written.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/host/paths.h"
#include "tests/unit/host/host_fixture.h"

namespace {

// Runs kernel calls against real files, FIFOs, sockets, links and system directories of the Linux
// machine. The fixture starts with a root set, so a kernel path such as "/tree" is the machine's
// host_path("tree"), and results are looked at from both sides. Tests about running without a root
// first call configure_without_root, after which paths name the machine's own entries. Those that
// change into the root directory change the working directory of the whole process and must change
// back before they end.
struct RealSystemsTest : HostKernelTest {
    void configure_without_root() { ASSERT_EQ(host_kernel_configure({}), ""); }
};

TEST_F(RealSystemsTest, FifosAndSocketsAreLeftOutOfListingsAndNeverReadWaiting) {
    make_dir("tree");
    put("tree/plain", "bytes");
    // Opening a FIFO for reading waits until a writer comes, and none does here: a kernel that
    // opened it plainly would hang this test instead of failing it.
    ASSERT_EQ(mkfifo(host_path("tree/fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = host_path("tree/socket");
    // Strictly less, because the copy below takes the closing zero byte too and sun_path is a
    // small fixed array.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::string listing = answer(KernelCall::list_dir, "/tree", list_dir_bytes);
    EXPECT_NE(listing.find(" plain\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("fifo"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("socket"), std::string::npos) << listing;
    for (const char* path : {"/tree/fifo", "/tree/socket"}) {
        int64_t result = 0;
        (void)answer(KernelCall::read_file, path, 64, &result);
        EXPECT_EQ(kind_of(result), ErrorKind::NotSupported) << path;
        EXPECT_EQ(kind_of(call_path(KernelCall::open, path, 0)), ErrorKind::NotSupported) << path;
    }
    (void)close(sock);
}

TEST_F(RealSystemsTest, AFirstCommitRemovesTheTemporaryFilesOfRunsThatAreGone) {
    make_dir("d");
    // A pid above any pid_max belongs to no process; pid 1 and our own pid are alive.
    const std::string own = ".halvex-write-" + std::to_string(getpid()) + "-7";
    for (const std::string& name :
         {std::string(".halvex-write-99999999-1"), std::string(".halvex-write-1-3"), own}) {
        put("d/" + name, "half written");
    }
    // The sweep goes by the pid in the name: 99999999 is gone, so its file goes, while those of
    // pid 1 and of this process stay. The 5 is the byte count of "whole".
    ASSERT_EQ(write_file("/d/target", "whole"), 5);
    // The list also shows that the commit leaves no temporary file of its own. "-" sorts before
    // digits, so pid 1's file comes ahead of ours whatever our pid is.
    EXPECT_EQ(host_names("d"), ".halvex-write-1-3\n" + own + "\ntarget\n");
    EXPECT_EQ(get("d/target"), "whole");
}

TEST_F(RealSystemsTest, WithoutARootWritesBelowTheMachinesSystemDirectoriesAreRefused) {
    configure_without_root();
    // Names that exist nowhere: were a refusal missing, each call would fail NotFound and
    // change nothing.
    for (const std::string path : {"/system/halvex-test-none", "/apps/halvex-test-none",
                                   "/EFI/halvex-test-none", "/boot/halvex-test-none/x",
                                   "/tmp/../boot/halvex-test-none", "/system/halvex-test-none/x"}) {
        EXPECT_EQ(kind_of(write_file(path, "x")), ErrorKind::NotPermitted) << path;
        EXPECT_EQ(kind_of(create(path, CreateKind::Directory)), ErrorKind::NotPermitted) << path;
        EXPECT_EQ(kind_of(call_path(KernelCall::remove, path)), ErrorKind::NotPermitted) << path;
        EXPECT_EQ(kind_of(rename(path, "y")), ErrorKind::NotPermitted) << path;
        EXPECT_EQ(kind_of(call_path(KernelCall::open, path, 1)), ErrorKind::NotPermitted) << path;
        EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, path, 0, 0644)),
                  ErrorKind::NotPermitted)
            << path;
    }
}

// The refusal is NotPermitted, which alone reads as a matter of the user's rights; the
// reason names the directory, whichever path led there.
TEST_F(RealSystemsTest, WithoutARootARefusedWriteGivesItsReasonUntilTheNextCall) {
    configure_without_root();
    EXPECT_EQ(kind_of(write_file("/system/halvex-test-none", "x")), ErrorKind::NotPermitted);
    EXPECT_EQ(reason(), "/system belongs to this Linux machine: set HALVEX_ROOT");
    EXPECT_EQ(kind_of(create("/tmp/../boot/halvex-test-none", CreateKind::File)),
              ErrorKind::NotPermitted);
    EXPECT_EQ(reason(), "/boot belongs to this Linux machine: set HALVEX_ROOT");
    EXPECT_EQ(kind_of(call_path(KernelCall::remove, host_path("halvex-test-none"))),
              ErrorKind::NotFound);
    EXPECT_EQ(reason(), "");
}

TEST_F(RealSystemsTest, WithoutARootOtherAbsoluteAndRelativePathsAreWrittenAsGiven) {
    configure_without_root();
    const std::string absolute = host_path("systemfile");
    EXPECT_EQ(write_file(absolute, "abc"), 3);
    EXPECT_EQ(get("systemfile"), "abc");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // After this line and until the chdir back only EXPECTs are used, which go on after a failure;
    // an ASSERT would leave the test early, with the working directory changed for the tests after
    // it.
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(create("system", CreateKind::Directory), 0); // relative: below the cwd
    EXPECT_EQ(write_file("system/x", "rel"), 3);
    EXPECT_EQ(write_file("apps", "a file named apps"), 17);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(get("system/x"), "rel");
}

// A relative path, ".." or a link can lead to the machine's own "/" as well: where the
// entry really is decides, not how the path was written.
TEST_F(RealSystemsTest, WithoutARootPathsThatLeadToTheMachinesRootAreRefusedToo) {
    configure_without_root();
    ASSERT_EQ(symlink("/", host_path("to-root").c_str()), 0);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    std::string climb;
    // One "../" for each "/" in the root's path: "/tmp/t" gives "../../", which leads from there
    // to "/".
    for (const char* at = root.c_str(); *at != 0; at++) climb += *at == '/' ? "../" : "";
    struct Case {
        std::string path;
        std::string made; // what a missing refusal would make on the machine
    };
    const std::vector<Case> cases = {
        {climb + "system", "/system"},
        {"to-root/apps", "/apps"},
        {host_path("to-root/EFI"), "/EFI"},
        {"to-root/./tmp/../EFI", "/EFI"},
    };
    for (const Case& c : cases) {
        struct stat st;
        // lstat counts a link as existing even when it leads nowhere. A machine may have such an
        // entry already, and then create is expected to answer AlreadyExists instead.
        const bool existed = lstat(c.made.c_str(), &st) == 0;
        const int64_t made = create(c.path, CreateKind::Directory);
        // Undoes a directory that was wrongly made, but only where nothing stood before.
        if (made == 0 && !existed) (void)rmdir(c.made.c_str());
        EXPECT_EQ(kind_of(made), existed ? ErrorKind::AlreadyExists : ErrorKind::NotPermitted)
            << c.path;
        // Writing is tried only where nothing existed, so that no entry of the machine can be
        // overwritten and then unlinked.
        if (!existed) {
            EXPECT_EQ(kind_of(write_file(c.path, "x")), ErrorKind::NotPermitted) << c.path;
            (void)unlink(c.made.c_str());
        }
    }
    // The machine's /boot, where it has one, given its own owner and mode: harmless were
    // the refusal missing.
    struct stat boot;
    if (stat("/boot", &boot) == 0) {
        // Owner and group travel in one number, the uid in the low 32 bits and the gid in the high
        // ones: uid 0 and gid 5 make 5 << 32. The mask keeps the permission bits and drops the
        // file type, 040755 to 0755.
        EXPECT_EQ(kind_of(call_path(KernelCall::set_owner_mode, "to-root/boot",
                                    boot.st_uid | static_cast<uint64_t>(boot.st_gid) << 32,
                                    boot.st_mode & 07777)),
                  ErrorKind::NotPermitted);
        EXPECT_EQ(kind_of(write_file("to-root/boot/halvex-test-none", "x")),
                  ErrorKind::NotPermitted);
        (void)unlink("/boot/halvex-test-none");
    }
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(RealSystemsTest, BelowARootTheSystemDirectoriesAreTheHalvexOnes) {
    EXPECT_EQ(create("/system", CreateKind::Directory), 0);
    EXPECT_EQ(write_file("/system/version.txt", "1.0"), 3);
    EXPECT_EQ(get("system/version.txt"), "1.0");
}

struct StartCase {
    const char* program;
    bool root_is_set;
    std::vector<std::string> words;
    bool refused;
};

TEST(RealRootUpdate, OnlyAnUpdateOfTheMachinesOwnRootIsRefusedAtTheStart) {
    // Without a root, a target left out means "/", so {} and {"--from", "A"} are refused like the
    // spellings that lead to "/", such as "//" and "/tmp/..". "./" is not refused, and neither is
    // "updater": the last part of the program's path has to be "update" as a whole.
    const std::vector<StartCase> cases = {
        {"update", false, {}, true},
        {"/usr/local/bin/update", false, {"/"}, true},
        {"update", false, {"//"}, true},
        {"update", false, {"/."}, true},
        {"update", false, {"--from", "A", "/tmp/.."}, true},
        {"update", false, {"--from", "A", "/tmp/../B"}, false},
        {"update", false, {"--from", "A"}, true},
        {"update", false, {"--from", "A", "/"}, true},
        {"update", false, {"--from", "A", "B"}, false},
        {"update", false, {"B"}, false},
        {"update", false, {"./"}, false},
        {"update", false, {"-h"}, false},
        {"update", false, {"--from"}, false}, // the updater's own usage error
        {"update", false, {"a", "b"}, false}, // likewise
        {"update", true, {}, false},          // "/" is the Halvex root
        {"update", true, {"--from", "A"}, false},
        {"vemmit", false, {"/system/motd.txt"}, false},
        {"install", false, {"disk0"}, false},
        {"updater", false, {}, false},
    };
    for (const StartCase& c : cases) {
        std::vector<char*> words;
        // The pointers lead into the strings of c.words, which outlive the call; the cast only
        // gives them the argv type.
        for (const std::string& word : c.words) words.push_back(const_cast<char*>(word.c_str()));
        const std::string refusal = host::real_root_update_refusal(
            c.program, c.root_is_set, static_cast<int>(words.size()), words.data());
        EXPECT_EQ(!refusal.empty(), c.refused) << c.program << " " << c.words.size();
        if (c.refused) EXPECT_NE(refusal.find("set HALVEX_ROOT"), std::string::npos);
    }
}

} // namespace

namespace {

TEST(InstallStart, IsRefusedWithoutTheRootOrTheDisksItNeedsButHelpIsAlwaysGiven) {
    struct Case {
        std::string program;
        bool root_is_set, disks_are_set;
        std::vector<std::string> words;
        std::string says; // "" when it may start
    } cases[] = {
        {"install", false, true, {"disk0"}, "set HALVEX_ROOT"},
        {"/opt/bin/install", true, false, {"disk0"}, "set it to name=image"},
        {"install", false, false, {"disk0"}, "set HALVEX_ROOT"},
        {"install", true, true, {"disk0"}, ""},
        {"install", false, false, {"-h"}, ""},
        {"install", false, false, {"--help"}, ""},
        {"install", false, false, {"--bogus"}, ""}, // refused by the program, with its usage
        {"install", false, false, {}, ""},          // likewise
        {"install", false, false, {"disk0", "-h"}, "set HALVEX_ROOT"},
        {"update", false, false, {"B"}, ""},
        {"vemmit", false, false, {"f"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> words;
        for (const std::string& word : c.words) words.push_back(const_cast<char*>(word.c_str()));
        const std::string refusal =
            host::missing_settings_refusal(c.program, c.root_is_set, c.disks_are_set,
                                           static_cast<int>(words.size()), words.data());
        if (c.says.empty()) {
            EXPECT_EQ(refusal, "") << c.program;
        } else {
            EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
        }
    }
}

} // namespace
