// Runs a test body in a child process on a fresh editor heap. The tests of one process
// share the editor's arena, and its size-class lists keep what earlier tests freed, so a
// test of the largest texts gets the whole arena this way; a panic shows as its status.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/heap.h"
#include "tests/support/fake_kernel.h"

inline void run_on_fresh_heap(const std::function<void()>& body) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        Heap& heap = program_heap();
        heap = Heap{heap.base, heap.size};
        int status = 0;
        try {
            body();
            status = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const ProgramExit& exit) {
            status = static_cast<int>(exit.status);
        }
        fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child ended with status " << WEXITSTATUS(status) << " (1: a failed check)";
}
