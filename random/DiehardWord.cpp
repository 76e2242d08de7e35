#include "random/DiehardWord.h"

#include "base/Convert.h"

namespace tavisk {

std::string diehardWord(double value, BaseConversion& conversion) {
    const std::string text = kv::numberText(value);
    const double digits = kv::toDouble(text.size() > 2 ? std::string_view(text).substr(2) : std::string_view());
    std::int32_t decimals = 0;
    double tolerance = 1E-27;
    std::int32_t group = 8;
    std::string word = toText(conversion.ConvertBase(digits, 10, 16, decimals, tolerance, group));
    if (word.size() > 8) word.erase(0, word.size() - 8);
    word.insert(0, 8 - word.size(), '0');
    return word;
}

}  // namespace tavisk
