// The kernel contract: one table of kernel-call cases, each with the answer every kernel
// must give, made through the runtime's typed wrappers. The same table runs against the
// unit tests' fake kernel, the host kernel and the Halvex executables under halvex-run, so
// a program that passes its unit tests meets the same kernel it meets for real.
#pragma once

#include <stddef.h>

#include "runtime/text.h"

// What a kernel must offer before the table runs: two disks of `contract_disk_sectors`
// sectors each, disk 0 "d0" blank and writable, described as "contract disk", and disk 1
// "d1" the disk of the running system (mounted), described as "system disk"; nothing
// mounted by the program, and an empty root apart from what the table creates.
inline constexpr size_t contract_disk_sectors = 64;

// A case's observed answer: what the call gave, then what the case saw afterwards.
inline constexpr size_t contract_answer_bytes = 512;
struct ContractAnswer {
    char bytes[contract_answer_bytes];
    size_t length = 0;
    Text text() const { return Text(bytes, length); }
};

struct ContractCase {
    Text name;
    void (*run)(ContractAnswer& answer);
    Text expected;
};

extern const ContractCase contract_cases[];
extern const size_t contract_case_count;

// Runs one case in a fresh directory of its own, "/k" followed by the case's number.
void run_contract_case(size_t index, ContractAnswer& answer);
