// The host build's kernel_call: the program and the host kernel share one address space.
#include <errno.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/host/host_kernel.h"
#include "runtime/kernel.h"

namespace {

// Our own process id, for the copies below. getpid is a system call each time, so it is
// kept; a forked child (the tests make some) keeps its own, or its copies would read and
// write its parent.
pid_t own_pid = 0;

void forget_own_pid_in_child() {
    own_pid = 0;
}

pid_t own_process() {
    static const int registered = pthread_atfork(nullptr, nullptr, forget_own_pid_in_child);
    (void)registered; // once, at the first copy
    if (own_pid == 0) own_pid = getpid();
    return own_pid;
}

// The copies go through process_vm_readv/writev on our own process rather than memcpy, so
// that an address the program made up fails the call with InvalidArgument, as on Halvex,
// instead of faulting inside the kernel.
struct DirectMemory final : GuestMemory {
    bool read(uint64_t address, void* out, size_t length) override {
        return transfer(address, out, length, false);
    }
    bool write(uint64_t address, const void* in, size_t length) override {
        return transfer(address, const_cast<void*>(in), length, true);
    }
    // Linux checks the program's range as pwrite copies it (EFAULT), as process_vm_readv
    // would; a range that becomes unreadable part-way fails after what came before it.
    int write_to_file(int fd, uint64_t address, size_t length, uint64_t offset) override {
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::pwrite(fd, reinterpret_cast<const char*>(address) + done,
                                       length - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            done += static_cast<size_t>(n);
        }
        return 0;
    }

    // recv checks the program's range as it copies (EFAULT), as process_vm_writev would.
    ssize_t receive_from_socket(int fd, uint64_t address, size_t length, int flags) override {
        return ::recv(fd, reinterpret_cast<void*>(address), length, flags);
    }

    // read checks the program's range as it copies (EFAULT), as process_vm_writev would.
    ssize_t read_from_file(int fd, uint64_t address, size_t length) override {
        return ::read(fd, reinterpret_cast<void*>(address), length);
    }

  private:
    static bool transfer(uint64_t address, void* local, size_t length, bool to_program) {
        if (length == 0) return true;
        iovec mine{local, length};
        iovec theirs{reinterpret_cast<void*>(address), length};
        const pid_t self = own_process();
        const ssize_t n = to_program ? process_vm_writev(self, &mine, 1, &theirs, 1, 0)
                                     : process_vm_readv(self, &mine, 1, &theirs, 1, 0);
        // A short transfer stopped at an unmapped page.
        return n == static_cast<ssize_t>(length);
    }
};

} // namespace

GuestMemory& direct_memory() {
    static DirectMemory memory;
    return memory;
}

extern "C" int64_t kernel_call(uint64_t number, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return host_kernel_call(direct_memory(), number, a, b, c, d);
}
