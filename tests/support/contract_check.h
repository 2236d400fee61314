// The kernel contract's table checked inside a GoogleTest, on whichever kernel the test
// binary links: every case's answer must be the table's, each difference named.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/programs/contract/kernel_contract.h"

inline std::string contract_text(Text text) {
    return std::string(text.data, text.length);
}

inline void expect_every_contract_answer() {
    for (size_t i = 0; i < contract_case_count; i++) {
        ContractAnswer answer;
        run_contract_case(i, answer);
        EXPECT_EQ(contract_text(answer.text()), contract_text(contract_cases[i].expected))
            << contract_text(contract_cases[i].name);
    }
}
