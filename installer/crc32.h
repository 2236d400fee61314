// CRC-32 of IEEE 802.3 as the UEFI GPT uses it: reflected polynomial
// 0xEDB88320, initial value 0xFFFFFFFF, final value inverted.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t crc32_polynomial = 0xEDB88320;

// Bit by bit, without a table: it runs over about 16 KiB once per installation.
uint32_t crc32(const uint8_t* bytes, size_t length);
