// A Linux file descriptor owned by one scope: closed when the scope ends.
#pragma once

#include <unistd.h>

namespace host {

struct Descriptor {
    int fd = -1;

    explicit Descriptor(int owned) : fd(owned) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // A descriptor only read or looked up through has nothing to report when it closes.
    ~Descriptor() {
        if (fd >= 0) (void)::close(fd);
    }
    int release() {
        const int owned = fd;
        fd = -1;
        return owned;
    }
};

} // namespace host
