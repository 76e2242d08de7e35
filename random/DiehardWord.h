// SPDX-License-Identifier: MIT
#pragma once
// One word of a Diehard input file: the digits of a value in [0, 1) after "0" and the decimal
// separator, read as a whole number, as the low 32 bits in 8 upper-case hexadecimal digits.

#include "random/BaseConversion.h"

#include <string>

namespace tavisk {

// Values whose number text has no digits after the separator (0) raise kv::Failure number 13.
// Values in exponent form (below 1E-05) have few digits and are padded with leading zeros.
void appendDiehardWord(std::string& line, double value, BaseConversion& conversion);

inline std::string diehardWord(double value, BaseConversion& conversion) {
    std::string word;
    appendDiehardWord(word, value, conversion);
    return word;
}

}  // namespace tavisk
