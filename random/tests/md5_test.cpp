// SPDX-License-Identifier: MIT
#include "random/Md5.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Hashes with OpenSSL's EVP_Digest and spells each digest byte as two upper-case hex digits, high
// nibble first; for example, byte 0x3C gives "3C". EXPECT_EQ is used rather than ASSERT_EQ because
// gtest's ASSERT macros only work in functions that return void.
std::string referenceDigest(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr), 1);
    // Upper-case digits, so the result compares directly with the digest strings in kRfcSuite.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

struct RfcCase {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
constexpr RfcCase kRfcSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

// Each row is checked against both the class under test and OpenSSL, so a mistyped table entry
// fails on the reference line too. SCOPED_TRACE names the input of a failing row.
TEST(Md5, RfcSuite) {
    tavisk::Md5 md5;
    for (const auto& row : kRfcSuite) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(md5.hexDigest(row.input), row.digest);
        EXPECT_EQ(referenceDigest(row.input), row.digest);
    }
}

// Every length from 0 to 200 crosses the padding boundaries (55/56/64 bytes and their multiples);
// bytes above 127 check that text is hashed as unsigned bytes.
TEST(Md5, MatchesReferenceForEveryLengthUpTo200) {
    // A fixed seed gives the same texts on every run, so a failing length can be reproduced.
    std::mt19937 random(20240601);
    tavisk::Md5 md5;
    for (std::size_t length = 0; length <= 200; ++length) {
        std::string text(length, '\0');
        // Masking to 0xFF draws from the whole byte range, including the bytes above 127.
        for (char& c : text) c = static_cast<char>(random() & 0xFF);
        SCOPED_TRACE(length);
        EXPECT_EQ(md5.hexDigest(text), referenceDigest(text));
    }
}

// Feeding one text in pieces of several sizes must give the same digest as one update. Pieces of 1
// byte buffer byte by byte, 63/64/65 end just before, on or after a 64-byte block edge, and 129
// spans two blocks and one byte.
TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
    std::string text(1000, '\0');
    // The char cast wraps modulo 256; for example, i = 40 gives 283, stored as 27.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 3);
    const std::string expected = referenceDigest(text);
    for (std::size_t piece : {1, 3, 55, 63, 64, 65, 129}) {
        tavisk::Md5 md5;
        // substr clamps the last piece; with pieces of 64, the piece at 960 holds only 40 bytes.
        for (std::size_t at = 0; at < text.size(); at += piece) md5.update(std::string_view(text).substr(at, piece));
        // finish gives raw bytes, so they are spelled in hex the same way as referenceDigest
        // before comparing.
        const auto digest = md5.finish();
        std::string hex;
        for (auto byte : digest) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            hex += kHex[byte >> 4];
            hex += kHex[byte & 0x0F];
        }
        EXPECT_EQ(hex, expected) << "pieces of " << piece;
    }
}

}  // namespace

// Two texts side by side: every pairing of short and long texts (one, two or three blocks each,
// the shorter one finishing first on either side) must give each text's own digest.
TEST(Md5, TwoTextsAtOnceMatchTheReference) {
    std::mt19937 random(20261213);
    // Under MD5 padding (0x80 plus an 8-byte length), 55 bytes still fit one block and 56 need a
    // second; 119 and 120 mark the same edge one block later.
    for (std::size_t first : {0, 1, 55, 56, 63, 64, 119, 120, 130}) {
        for (std::size_t second : {0, 3, 55, 56, 64, 120, 190}) {
            std::string a(first, '\0'), b(second, '\0');
            for (char& c : a) c = static_cast<char>(random() & 0xFF);
            for (char& c : b) c = static_cast<char>(random() & 0xFF);
            SCOPED_TRACE(testing::Message() << first << " and " << second << " bytes");
            // The digests come back as character arrays and are turned into strings through data()
            // and size().
            const auto digests = tavisk::Md5::hexDigestTexts(a, b);
            EXPECT_EQ(std::string(digests[0].data(), digests[0].size()), referenceDigest(a));
            EXPECT_EQ(std::string(digests[1].data(), digests[1].size()), referenceDigest(b));
        }
    }
}
