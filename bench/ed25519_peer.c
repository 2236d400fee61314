/* The peer of ed25519_speed: libsodium's crypto_sign_verify_detached on the same RFC 8032
 * "SHA(abc)" vector, verified over and over; prints "verify N/s". */
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Each step reads the two digits at hex + 2 * i, and the width in %2hhx stops the scan there:
   "ec17" gives 0xec, then 0x17. */
static void from_hex(unsigned char* out, const char* hex, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) sscanf(hex + 2 * i, "%2hhx", &out[i]);
}

int main(int argc, char** argv) {
    int count = argc > 1 ? atoi(argv[1]) : 20000;
    unsigned char key[32], message[64], signature[64];
    /* Must come before any other libsodium call; a repeated call returns 1, so only a negative
       result is a failure. */
    if (sodium_init() < 0) return 1;
    from_hex(key, "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", 32);
    from_hex(message,
             "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
             "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
             64);
    from_hex(signature,
             "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
             "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704",
             64);
    struct timespec start, end;
    int accepted = 0;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < count; ++i) {
        /* The call returns 0 for a valid signature, so the comparison adds 1 per acceptance. */
        accepted += crypto_sign_verify_detached(signature, message, sizeof message, key) == 0;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (accepted != count) {
        fprintf(stderr, "ed25519_peer: the vector was refused\n");
        return 1;
    }
    /* The nanosecond difference may be negative and then corrects the whole seconds: from 1.9 s to
       3.1 s is 2 - 0.8 = 1.2. */
    double seconds = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    printf("verify %.0f/s\n", count / seconds);
    return 0;
}
