// The GPT's CRC-32, one bit at a time.
#include "installer/crc32.h"

uint32_t crc32(const uint8_t* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (crc32_polynomial & (0u - (crc & 1)));
    }
    return ~crc;
}
