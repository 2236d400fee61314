// The fake kernel of the unit tests: the program code's kernel_call served in memory.
// Files and directories live in maps, console input is a script, console output is
// captured, disks record every sector written and the network answers from a script.
// Any call can be made to fail at its n-th use; `exit` throws ProgramExit so a test can
// run a whole program and look at its status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/kernel.h"

struct ProgramExit {
    int64_t status;
};

struct FakeDisk {
    std::string name;
    uint64_t sectors = 0;
    bool mounted = false;
    bool writable = true;
    std::string description;
    bool holds_system = false;            // disk_unmount answers "disk in use"
    std::map<uint64_t, std::string> data; // sector number -> 512 bytes written
    std::vector<uint64_t> write_order;    // every sector written, in order
};

struct FakeConnection {
    uint32_t address = 0;
    uint16_t port = 0;
    std::string sent;
    std::vector<std::string> replies; // each receive takes the next piece; then closed
    size_t next_reply = 0;
    ErrorKind receive_error = no_error; // returned once the replies run out
    bool closed = false;
};

struct FakeFault {
    KernelCall call;
    int nth; // 1 = the next call of that kind
    ErrorKind kind;
    std::string reason; // what failure_reason answers after it; "" for none
};

struct FakeKernel {
    std::map<std::string, std::string> files;
    std::set<std::string> directories;        // "/" is always there
    std::map<std::string, std::string> modes; // path -> "uid gid mode" set by set_owner_mode
    std::set<std::string> links; // paths that stat describes as a link ("l"), as the host does;
                                 // every other call treats them as what they lead to

    std::string console_input;
    size_t console_read = 0;
    // Input positions where the user has typed nothing more yet: console_pending answers 0
    // there (so an ESC just before one is a key by itself).
    std::set<size_t> console_pauses;
    // Input positions where the next byte comes only once the clock reads that second.
    std::map<size_t, uint32_t> console_pause_until;
    // The host's console_pending once the input has ended (it answers 1 there); off, the
    // fake answers 0, as for a user who has typed nothing more.
    bool pending_at_end = false;
    std::string console_output;
    std::vector<size_t> console_writes; // the length of every console_write, in order
    uint64_t rows = 24;
    uint64_t columns = 80;

    std::vector<FakeDisk> disks;
    // When set, list_disks answers this text instead of the disks' lines (odd shapes of
    // lines); the disk calls still act on `disks` by number.
    std::optional<std::string> disk_list_text;
    std::map<std::string, uint32_t> hosts; // net_resolve answers
    std::vector<FakeConnection> connections;
    std::vector<std::string> connection_script; // replies of connections yet to be opened,
                                                // one whole answer each (split by receive size)
    std::vector<FakeConnection> scripted_connections;     // taken when connection_script is empty:
                                                          // each reply one receive, as paced
    std::vector<std::pair<uint64_t, std::string>> mounts; // (disk, "partition path")
    std::string bios_boot;        // what bios_boot_write received, with its root path before a NUL
    int64_t bios_boot_result = 0; // what bios_boot_write answers (a count, or a failure)

    uint64_t ticks = 1;
    uint32_t seconds = 1700000000;
    uint32_t seconds_per_clock_read = 0; // how far the clock moves at each clock_seconds

    std::vector<FakeFault> faults;
    // What failure_reason answers: the reason of the latest call, if it failed by a fault
    // that has one; every other call forgets it, as a kernel's does.
    std::string failure_reason;
    std::map<uint64_t, int> call_counts;
    std::vector<KernelCall> calls; // every call made, in order

    // Open handles: path, whether writing, the content being written or read, position.
    struct Handle {
        std::string path;
        bool writing = false;
        std::string content;
        size_t position = 0;
    };
    std::map<uint64_t, Handle> handles;
    uint64_t next_handle = 3;
};

// The one fake kernel; reset before each test.
FakeKernel& fake_kernel();
void fake_kernel_reset();

// Makes the n-th next call of that kind fail with that kind, and with that reason for
// failure_reason to give.
void fake_fail(KernelCall call, int nth, ErrorKind kind, std::string reason = "");

// Runs `body` until the code under test calls exit; the exit's status, or -1000 when
// the body returned without exiting.
template <typename Body>
int64_t status_of_exit(Body body) {
    try {
        body();
    } catch (const ProgramExit& exit) {
        return exit.status;
    }
    return -1000;
}

// Counts of calls made of a kind.
int fake_calls(KernelCall call);
