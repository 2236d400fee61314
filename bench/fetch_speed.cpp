// Download driver for bench/fetch_bench.py: the updater's download_release over the host
// kernel, as `update` runs it after the answer, timed alone.
//   fetch_speed ROOT BASE_URL MANIFEST   downloads every file of MANIFEST (none installed)
//                                        into /system/download from BASE_URL, with the
//                                        host directory ROOT as the Halvex root "/"
// Prints "files N seconds S"; a failed download prints the updater's error line and exits 1.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/host_kernel.h"
#include "platform/host/settings.h"
#include "updater/download.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fetch_speed ROOT BASE_URL MANIFEST\n");
        return 2;
    }
    HostSettings settings;
    settings.root = argv[1];
    if (const std::string problem = host_kernel_configure(settings); !problem.empty()) {
        std::fprintf(stderr, "fetch_speed: %s\n", problem.c_str());
        return 2;
    }
    const std::string base = argv[2];
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream manifest;
    manifest << in.rdbuf();
    const std::string text = manifest.str();
    uint64_t count = 0;
    const auto start = std::chrono::steady_clock::now();
    // The running system is the root, as `update` without a root argument has it.
    const bool done = download_release(Text(), Text(base.data(), base.size()),
                                       Text(text.data(), text.size()), nullptr, count);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) return 1;
    std::printf("files %llu seconds %.6f\n", static_cast<unsigned long long>(count), seconds);
    std::fflush(stdout);
    // The end of a program, whose last barrier makes the last commit's directory durable.
    host_kernel_exit(0);
}
