// What the installer's tests share: a fake kernel holding the boot code files and disks,
// sector images read back from a fake disk, and runs of the whole program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "installer/boot_code.h"
#include "installer/target_disk.h"
#include "tests/support/fake_kernel.h"

inline constexpr uint64_t mib_sectors = 2048;
inline constexpr uint64_t gib_sectors = 2097152;
inline constexpr uint64_t smallest_disk_sectors = 409600;

// Boot code of our own: recognisable bytes, not anyone's real code.
inline std::string fixture_bytes(size_t length, uint8_t seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}
inline std::string fixture_sector_code() {
    return fixture_bytes(boot_sector_code_bytes, 0x11);
}
inline std::string fixture_loader() {
    return fixture_bytes(boot_loader_bytes, 0x5A);
}

inline void put_boot_code(const std::string& sector_code = fixture_sector_code(),
                          const std::string& loader = fixture_loader()) {
    auto& k = fake_kernel();
    k.directories.insert("/system");
    k.files["/system/bios-mbr.bin"] = sector_code;
    k.files["/system/bios-loader.bin"] = loader;
}

inline FakeDisk& add_disk(const std::string& name, uint64_t sectors,
                          const std::string& description = "test disk") {
    FakeDisk disk;
    disk.name = name;
    disk.sectors = sectors;
    disk.description = description;
    fake_kernel().disks.push_back(disk);
    return fake_kernel().disks.back();
}

// A sector as written, or 512 zero bytes when it never was.
inline std::string sector_of(const FakeDisk& disk, uint64_t sector) {
    auto it = disk.data.find(sector);
    return it == disk.data.end() ? std::string(sector_bytes, '\0') : it->second;
}
inline const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}
inline uint32_t u32_at(const std::string& s, size_t offset) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) v |= uint32_t(uint8_t(s[offset + i])) << (8 * i);
    return v;
}
inline uint64_t u64_at(const std::string& s, size_t offset) {
    return uint64_t(u32_at(s, offset)) | uint64_t(u32_at(s, offset + 4)) << 32;
}
inline uint16_t u16_at(const std::string& s, size_t offset) {
    return uint16_t(uint8_t(s[offset]) | uint8_t(s[offset + 1]) << 8);
}

// A target on fake disk 0.
inline TargetDisk target_on_disk_zero() {
    return TargetDisk{"disk0", 0, fake_kernel().disks.at(0).sectors, 0};
}
