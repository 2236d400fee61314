// The kernel contract's table on the host kernel, through the runtime's own wrappers
// (tests/unit/runtime has the same table on the fake kernel).
#include "tests/support/contract_check.h"

#include <unistd.h>

#include "runtime/kernel.h"
#include "tests/unit/host/host_fixture.h"

namespace {

TEST_F(HostKernelTest, TheHostKernelGivesEveryContractCaseItsAnswer) {
    const std::string images[] = {root + "-disk.img", root + "-system.img"};
    for (const std::string& image : images) {
        std::ofstream(image, std::ios::binary).close();
        ASSERT_EQ(truncate(image.c_str(), contract_disk_sectors * sector_bytes), 0);
    }
    const std::string disks = "d0=" + images[0] + ":desc=contract disk,d1=" + images[1] +
                              ":mounted:system:desc=system disk";
    HostSettings settings;
    settings.root = root.c_str();
    settings.disks = disks.c_str();
    ASSERT_EQ(host_kernel_configure(settings), "");
    expect_every_contract_answer();
    (void)host_kernel_configure({}); // lets go of the image
    for (const std::string& image : images) std::filesystem::remove(image);
}

} // namespace
