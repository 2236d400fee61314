// The host kernel driven through host_kernel_call on a fresh temporary directory that is
// the Halvex root, with direct memory, as the host programs drive it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/host/guest_memory.h"
#include "platform/host/host_kernel.h"
#include "platform/host/settings.h"
#include "runtime/error.h"
#include "runtime/kernel.h"

inline uint64_t address_of(const void* pointer) {
    return reinterpret_cast<uint64_t>(pointer);
}

// The kind a kernel result reports, by the runtime's own reading of results.
inline ErrorKind kind_of(int64_t result) {
    return error_from_result(result);
}

struct HostKernelTest : ::testing::Test {
    std::string root;

    void SetUp() override {
        char pattern[] = "/tmp/halvex-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        configure();
    }

    void TearDown() override {
        (void)host_kernel_configure({});
        std::filesystem::remove_all(root);
    }

    void configure(const char* faults = nullptr) {
        HostSettings settings;
        settings.root = root.c_str();
        settings.faults = faults;
        ASSERT_EQ(host_kernel_configure(settings), "");
    }

    int64_t call(KernelCall number, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0,
                 uint64_t d = 0) {
        return host_kernel_call(direct_memory(), static_cast<uint64_t>(number), a, b, c, d);
    }

    // A call whose first argument is a path (pointer and length).
    int64_t call_path(KernelCall number, std::string_view path, uint64_t c = 0, uint64_t d = 0) {
        return call(number, address_of(path.data()), path.size(), c, d);
    }

    // The calls with a text answer: the text, or "" with the result in `result`.
    std::string answer(KernelCall number, std::string_view path, size_t capacity,
                       int64_t* result = nullptr) {
        std::string buffer(capacity, '\0');
        const int64_t r = call_path(number, path, address_of(buffer.data()), capacity);
        if (result) *result = r;
        return r < 0 ? "" : buffer.substr(0, static_cast<size_t>(r));
    }

    // What failure_reason gives: the reason, "" for none, or the result of a failed call.
    std::string reason(size_t capacity = failure_reason_bytes) {
        std::string buffer(capacity, '\0');
        const int64_t r = call(KernelCall::failure_reason, address_of(buffer.data()), capacity);
        if (r < 0) return "result " + std::to_string(r);
        return buffer.substr(0, static_cast<size_t>(r));
    }

    int64_t write_file(std::string_view path, std::string_view data) {
        return call_path(KernelCall::write_file, path, address_of(data.data()), data.size());
    }

    int64_t create(std::string_view path, CreateKind kind) {
        return call_path(KernelCall::create, path, static_cast<uint64_t>(kind));
    }

    int64_t rename(std::string_view path, std::string_view new_name) {
        return call_path(KernelCall::rename, path, address_of(new_name.data()), new_name.size());
    }

    // Files seen from the host side, below the root, once the commits the calls made are
    // in place.
    std::string host_path(std::string_view relative) const {
        host_kernel_wait_for_commits();
        return root + "/" + std::string(relative);
    }
    void put(std::string_view relative, std::string_view content) const {
        std::ofstream(host_path(relative), std::ios::binary) << content;
    }
    std::string get(std::string_view relative) const {
        std::ifstream in(host_path(relative), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    bool exists(std::string_view relative) const {
        struct stat st;
        return lstat(host_path(relative).c_str(), &st) == 0;
    }
    void make_dir(std::string_view relative) const {
        std::filesystem::create_directories(host_path(relative));
    }
    // The names in a host directory, sorted, one per line.
    std::string host_names(std::string_view relative) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host_path(relative))) {
            names.insert(entry.path().filename());
        }
        std::string listed;
        for (const std::string& name : names) listed += name + "\n";
        return listed;
    }
};
