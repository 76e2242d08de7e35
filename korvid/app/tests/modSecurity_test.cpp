// SPDX-License-Identifier: MIT
#include "korvid/app/modSecurity.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace modSecurity;
namespace sc = modSecurity::scheme;

// A random source that hands out scripted numbers and records how it is used.
struct SourceLog {
    int created = 0;
    int destroyed = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> limits;
};

class ScriptedSource final : public RandomSource {
public:
    // Counts constructions so tests can check how many generators a call creates.
    ScriptedSource(SourceLog& log, std::vector<double> numbers) : m_log(log), m_numbers(std::move(numbers)) {
        ++m_log.created;
    }
    ~ScriptedSource() override { ++m_log.destroyed; }
    // Records each pair of limits it is asked for and cycles through the scripted numbers in
    // order, wrapping at the end, so it needs at least one number; a NaN entry makes this call
    // throw instead of returning.
    double Rnd(std::int32_t LowLimit, std::int32_t HighLimit) override {
        m_log.limits.emplace_back(LowLimit, HighLimit);
        const double number = m_numbers[m_next % m_numbers.size()];
        ++m_next;
        if (std::isnan(number)) throw std::runtime_error("generator failed");
        return number;
    }

private:
    SourceLog& m_log;
    std::vector<double> m_numbers;
    std::size_t m_next = 0;
};

class ScramblerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Restores the default random source and mouse-pointer behaviour so a scripted factory
        // never leaks into the next test.
        setRandomSourceFactory(nullptr);
        setMousePointerHooks({});
    }
    void useNumbers(std::vector<double> numbers) {
        setRandomSourceFactory(
            [this, numbers](std::string&) { return std::make_unique<ScriptedSource>(m_log, numbers); });
    }
    void useSystemSource() {
        setRandomSourceFactory([](std::string&) { return makeSystemRandomSource(); });
    }
    SourceLog m_log;
};

std::string allCodes() {
    std::string text;
    for (int code = 0; code < 256; ++code) text += static_cast<char>(code);
    return text;
}

// Where each character's group ends in a stored text.
std::vector<std::size_t> groupEnds(const std::string& stored) {
    std::vector<std::size_t> ends;
    // Each group in the stored text starts with a digit telling how many characters follow; for
    // "3ABC2DE" the steps go 0 then 4, giving ends 4 and 7.
    for (std::size_t i = 0; i < stored.size(); i += 1 + static_cast<std::size_t>(stored[i] - '0'))
        ends.push_back(i + 1 + static_cast<std::size_t>(stored[i] - '0'));
    return ends;
}

TEST_F(ScramblerTest, EmptyTextStaysEmpty) {
    useNumbers({17});
    EXPECT_EQ(ScrambleText(""), "");
    EXPECT_EQ(UnscrambleText(""), "");
    // An empty text must be handled without asking the factory for a generator at all.
    EXPECT_EQ(m_log.created, 0) << "no generator is needed for an empty text";
}

TEST_F(ScramblerTest, LimitsHoldForEveryCodeAndMultiplier) {
    // Each multiplier in the scheme's range is scripted in turn and every byte value is scrambled
    // with it, so the checks below cover every combination.
    for (int multiplier = sc::LowLimit; multiplier <= sc::HighLimit; ++multiplier) {
        useNumbers({static_cast<double>(multiplier)});
        for (int code = 0; code < 256; ++code) {
            const std::string original(1, static_cast<char>(code));
            const std::string stored = ScrambleText(original);
            SCOPED_TRACE("code " + std::to_string(code) + " multiplier " + std::to_string(multiplier));
            ASSERT_GE(stored.size(), 2u);
            const int count = stored[0] - '0';
            // The leading count must match exactly the number of characters that follow it, and at
            // most six of them.
            ASSERT_EQ(static_cast<std::size_t>(count) + 1, stored.size());
            ASSERT_LE(count, 6);
            long number = 0;
            for (std::size_t i = 1; i < stored.size(); ++i) {
                const int digit = static_cast<unsigned char>(stored[i]) - sc::DigitOffset;
                ASSERT_TRUE(digit >= 0 && digit < sc::Base) << "digit character " << int(stored[i]);
                ASSERT_GT(stored[i], ' ');
                // The digit characters are read back as one number in base sc::Base, most
                // significant first.
                number = number * sc::Base + digit;
            }
            const std::string decimal = std::to_string(number);
            ASSERT_EQ(decimal.size(), 6u);
            // The decimal form must have six digits, with the two-digit multiplier at
            // sc::DigitPosition and the remaining four forming (OffsetConstant - code) *
            // multiplier.
            EXPECT_EQ(decimal.substr(sc::DigitPosition, 2), std::to_string(multiplier));
            const std::string product = decimal.substr(0, sc::DigitPosition) + decimal.substr(sc::DigitPosition + 2);
            EXPECT_EQ(product, std::to_string((sc::OffsetConstant - code) * multiplier)) << "not four digits";
            EXPECT_EQ(UnscrambleText(stored), original);
        }
    }
}

TEST_F(ScramblerTest, EveryCodeSurvivesAndEachCallHasItsOwnGenerator) {
    // Fractional numbers are among the scripted ones; the scrambled text must still read back
    // unchanged.
    useNumbers({10, 28, 19.5, 27.6, 10.4, 13});
    const std::string stored = ScrambleText(allCodes());
    EXPECT_EQ(UnscrambleText(stored), allCodes());
    // The stored text uses only decimal digits and upper-case letters.
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    // One generator per ScrambleText call, destroyed when it returns, and one Rnd call for each of
    // the 256 characters, always with the scheme's own limits.
    EXPECT_EQ(m_log.created, 1);
    EXPECT_EQ(m_log.destroyed, 1) << "the generator lives for one call";
    ASSERT_EQ(m_log.limits.size(), 256u);
    for (const auto& limits : m_log.limits) EXPECT_EQ(limits, std::make_pair(sc::LowLimit, sc::HighLimit));
}

TEST_F(ScramblerTest, TwoSavesDifferAndBothReadBack) {
    useSystemSource();
    const std::string password = "3A 91 5C 07 D2 ";
    const std::string first = ScrambleText(password);
    const std::string second = ScrambleText(password);
    // Two scrambles of the same text with the system source are expected to differ, yet both must
    // read back to the same password.
    EXPECT_NE(first, second);
    EXPECT_EQ(UnscrambleText(first), password);
    EXPECT_EQ(UnscrambleText(second), password);
}

TEST_F(ScramblerTest, WithoutTheGeneratorThePasswordIsStillStored) {
    const std::string password = "3A 91 5C 07 D2 ";
    // The factory reports why it failed through its string argument and returns no source;
    // scrambling must then go on without a generator.
    setRandomSourceFactory([](std::string& why) -> std::unique_ptr<RandomSource> {
        why = "no such program id";
        return nullptr;
    });
    testing::internal::CaptureStderr();
    const std::string stored = ScrambleText(password);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(UnscrambleText(stored), password);
    EXPECT_NE(warning.find("random could not be loaded (no such program id)"), std::string::npos) << warning;
    // The warning gives the factory's reason but neither the password nor its stored form.
    EXPECT_EQ(warning.find(password), std::string::npos);
    EXPECT_EQ(warning.find(stored), std::string::npos);
}

TEST_F(ScramblerTest, UnusableNumbersAreReplaced) {
    // 0 is what the generator gives when its step fails; NaN makes the scripted source throw.
    useNumbers({0, 17, std::nan(""), 9.4, 28.6, -5});
    testing::internal::CaptureStderr();
    // Twelve characters run twice through the six scripted entries, so each unusable one (the 0,
    // the throwing NaN and any outside the limits) comes up more than once.
    const std::string stored = ScrambleText("ABCDEFGHIJKL");
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(UnscrambleText(stored), "ABCDEFGHIJKL");
    EXPECT_NE(warning.find("random gave no usable number"), std::string::npos) << warning;
    // Searching again just past the first "random gave" must find nothing: one warning per call,
    // however many numbers were unusable.
    EXPECT_EQ(warning.find("random gave", warning.find("random gave") + 1), std::string::npos) << "warn once per call";
}

TEST_F(ScramblerTest, CutStoredTextLosesOnlyTheDamagedCharacters) {
    useSystemSource();
    const std::string password = "3A 91 5C 07 D2 ";
    const std::string stored = ScrambleText(password);
    const std::vector<std::size_t> ends = groupEnds(stored);
    ASSERT_EQ(ends.size(), password.size());
    // For each prefix length, only characters whose whole group fits in the prefix come back; with
    // ends {4, 7} a cut to 5 yields one character.
    for (std::size_t length = 0; length <= stored.size(); ++length) {
        std::size_t whole = 0;
        while (whole < ends.size() && ends[whole] <= length) ++whole;
        EXPECT_EQ(UnscrambleText(stored.substr(0, length)), password.substr(0, whole)) << "cut to " << length;
    }

    // A damaged group in the middle costs that character only.
    std::string damaged = stored;
    // The last character of the fourth group becomes 'z', which is not a digit in the stored
    // alphabet, so only password[3] is lost and the groups after it still decode.
    damaged[ends[3] - 1] = 'z';
    EXPECT_EQ(UnscrambleText(damaged), password.substr(0, 3) + password.substr(4));
}

TEST_F(ScramblerTest, GarbageNeverRaises) {
    const std::string cases[] = {"x",       "9",     "0", "0000", "1A",   "6ZZZZZZ",
                                 "5AAAAA",  "4BAAA", "3", "  ",   "5ABC", std::string("\0\xff\x80", 3),
                                 allCodes()};
    // Malformed counts, short groups, bytes that are not digits and every byte value must be
    // skipped over rather than raise.
    for (const std::string& garbage : cases) EXPECT_NO_THROW((void)UnscrambleText(garbage)) << garbage;

    // A fixed seed makes the 2000 random inputs the same on every run, so a failure can be
    // reproduced.
    std::mt19937 engine(12345);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
    for (int round = 0; round < 2000; ++round) {
        std::string garbage;
        for (int n = length(engine); n > 0; --n) garbage += static_cast<char>(byte(engine));
        const std::string plain = UnscrambleText(garbage);
        // Decoding never yields more characters than it was given.
        EXPECT_LE(plain.size(), garbage.size());
    }
}

std::vector<int> g_pointerCalls;
int g_pointer = 0;
int currentPointer() { return g_pointer; }
// Every pointer change is logged in order, so the test can check that busy and restore come in
// pairs.
void setPointer(int pointer) {
    g_pointerCalls.push_back(pointer);
    g_pointer = pointer;
}

TEST_F(ScramblerTest, PointerIsBusyWhileRunningAndPutBack) {
    useNumbers({12});
    setMousePointerHooks({&currentPointer, &setPointer});
    g_pointer = 99;
    g_pointerCalls.clear();
    const std::string stored = ScrambleText("A");
    EXPECT_EQ(UnscrambleText(stored), "A");
    // Each of the two calls sets the hourglass first and then puts back the pointer that was there
    // before, 99.
    EXPECT_EQ(g_pointerCalls, (std::vector<int>{vbHourglass, 99, vbHourglass, 99}));
    EXPECT_EQ(g_pointer, 99);
}

TEST(Base64, Digits) {
    const std::pair<int, const char*> encode[] = {{0, "A"},  {25, "Z"}, {26, "a"}, {51, "z"}, {52, "0"},
                                                  {61, "9"}, {62, "+"}, {63, "/"}, {64, ""},  {-1, ""}};
    // Values outside 0 to 63 encode to an empty string rather than a digit.
    for (const auto& [value, digit] : encode) EXPECT_EQ(MimeEncode(value), digit) << value;
    const std::pair<const char*, int> decode[] = {{"A", 0},  {"a", 26}, {"/", 63},  {"+", 62},   {"", -1},
                                                  {"=", -1}, {"-", -1}, {"AB", -1}, {"\xC3", -1}};
    // Anything that is not exactly one base64 digit, including the padding '=', an empty string,
    // two digits or a high byte, decodes to -1.
    for (const auto& [digit, value] : decode) EXPECT_EQ(MimeDecode(digit), value) << digit;
}

TEST(Base64, EncodesWithoutPadding) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        // Standard base64 output with the trailing '=' padding left off.
        EXPECT_EQ(weakEncrypt(plain), encoded) << plain;
        EXPECT_EQ(weakDecrypt(encoded), plain) << encoded;
    }
    // Reading accepts padding and line breaks, and drops a trailing lone digit since its six bits
    // cannot make a byte.
    EXPECT_EQ(weakDecrypt("Zm9vYg=="), "foob");
    EXPECT_EQ(weakDecrypt("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(weakDecrypt("Zm9vY"), "foo") << "a lone digit makes no byte";
    EXPECT_EQ(weakDecrypt(weakEncrypt(allCodes())), allCodes());
}

}  // namespace
