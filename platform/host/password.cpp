// hash_password: libxcrypt's yescrypt with a fresh salt from the system's random source,
// so the stored form is "$y$..." and crypt(password, stored form) gives it back.
#include <crypt.h>
#include <errno.h>
#include <string.h>

#include <string>

#include "platform/host/calls.h"
#include "platform/host/errors.h"
#include "platform/host/guest_copy.h"

namespace host {

namespace {

constexpr size_t password_bytes_max = 4096;
constexpr char yescrypt_prefix[] = "$y$";

crypt_data hashing_state; // 32 KiB of libxcrypt's scratch space, too big for the stack

} // namespace

int64_t hash_password(GuestMemory& memory, uint64_t password_address, uint64_t password_length,
                      uint64_t buffer, uint64_t capacity) {
    std::string password;
    HOST_TRY(copy_text_in(memory, password_address, password_length, password_bytes_max,
                          ErrorKind::TooLarge, password));
    // crypt takes a C string: a zero byte would silently cut the password short.
    if (password.find('\0') != password.npos) return failure(ErrorKind::InvalidArgument);
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // Count 0: libxcrypt's default cost; no random bytes given: it reads its own.
    if (crypt_gensalt_rn(yescrypt_prefix, 0, nullptr, 0, salt, sizeof salt) == nullptr) {
        return errno_failure(errno);
    }
    memset(&hashing_state, 0, sizeof hashing_state);
    const char* hashed = crypt_rn(password.c_str(), salt, &hashing_state, sizeof hashing_state);
    // crypt_rn fails with NULL; a hash beginning with "*" is libxcrypt's failure token.
    if (hashed == nullptr || hashed[0] == '*') return errno_failure(errno);
    return copy_answer_out(memory, buffer, capacity, hashed);
}

} // namespace host
