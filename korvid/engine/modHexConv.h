#pragma once
// Password notation: upper-case hexadecimal byte pairs, each followed by one blank
// ("3A 91 5C 07 D2 "), and the raw byte text it stands for.

#include <string>

namespace modHexConv {

// Reads the pairs at every third character (positions 1, 4, 7, ... counting from 1) as bytes;
// the characters in between are skipped, whatever they are. A pair that is not hexadecimal
// raises a type mismatch. A lone character at the end reads as one hexadecimal digit.
std::string DeHex(const std::string& text);

// Each byte as two upper-case hexadecimal digits followed by one blank.
std::string EnHex(const std::string& text);

}  // namespace modHexConv
