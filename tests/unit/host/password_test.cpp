// hash_password: yescrypt stored forms that crypt() checks against the password.
#include <crypt.h>

#include "tests/unit/host/host_fixture.h"

namespace {

// Hashes passwords through the hash_password call and checks the outcome with the system's own
// crypt(). The hash helper returns the stored form and, on request, the raw result, which is its
// length or a negative error.
struct PasswordTest : HostKernelTest {
    std::string hash(std::string_view password, size_t capacity = hash_password_bytes,
                     int64_t* result = nullptr) {
        return answer(KernelCall::hash_password, password, capacity, result);
    }
};

TEST_F(PasswordTest, TheStoredFormIsYescryptAndChecksAgainstThePassword) {
    for (std::string_view password : {"secret", "", "with blanks and \xc3\xa9",
                                      "a much longer password of more than sixty-four bytes, "
                                      "to be sure it is not cut"}) {
        int64_t result;
        const std::string stored = hash(password, hash_password_bytes, &result);
        EXPECT_EQ(result, static_cast<int64_t>(stored.size()));
        EXPECT_EQ(stored.substr(0, 3), "$y$");
        // crypt() reads the method, cost and salt from the stored form, so the right password
        // gives back the identical string.
        EXPECT_EQ(crypt(std::string(password).c_str(), stored.c_str()), stored);
        EXPECT_NE(crypt("other", stored.c_str()), stored);
    }
}

TEST_F(PasswordTest, EachHashHasItsOwnSalt) {
    EXPECT_NE(hash("secret"), hash("secret"));
}

TEST_F(PasswordTest, ABufferTooSmallIsTooLarge) {
    int64_t result;
    (void)hash("secret", 10, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::TooLarge);
}

TEST_F(PasswordTest, AZeroByteInThePasswordIsRefused) {
    // crypt() takes a C string and would see just "ab", so that shorter password would match too.
    int64_t result;
    (void)hash(std::string_view("ab\0cd", 5), hash_password_bytes, &result);
    EXPECT_EQ(kind_of(result), ErrorKind::InvalidArgument);
}

} // namespace
