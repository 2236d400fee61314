// The kernel contract's table on the fake kernel: every answer the unit tests get from it
// is the one the host kernel and a Halvex kernel give (tests/unit/host has the same table
// on the host kernel, tests/e2e the executables of both kinds).
#include "tests/support/contract_check.h"

#include "tests/support/fake_kernel.h"

namespace {

TEST(KernelContract, TheFakeKernelGivesEveryCaseItsAnswer) {
    fake_kernel_reset();
    FakeDisk disk;
    disk.name = "d0";
    disk.sectors = contract_disk_sectors;
    disk.description = "contract disk";
    fake_kernel().disks.push_back(disk);
    disk.name = "d1";
    disk.description = "system disk";
    disk.mounted = true;
    disk.holds_system = true;
    fake_kernel().disks.push_back(disk);
    expect_every_contract_answer();
    EXPECT_TRUE(fake_kernel().handles.empty());
}

} // namespace
