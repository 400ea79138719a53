// SPDX-License-Identifier: MIT
// The hex text unit's word-at-a-time and byte-by-byte paths against the rules as the
// line defines them, written here byte by byte, over all inputs.
#include "frames/HexText.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <random>

namespace {

// The checksum: every byte's value added, modulo 256.
quint8 PlainSum(const char *bytes, int from, int to)
{
    unsigned sum = 0;
    for (int i = from; i <= to; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    return quint8(sum);
}

// A data character's value: "0" to "?" their low four bits, "A" and every
// character after it (character - 0x37) mod 16, anything else 0.
int PlainValue(int c)
{
    if (c >= '0' && c <= '?')
        return c - '0';
    if (c >= 'A')
        return (c - 0x37) % 16;
    return 0;
}

}  // namespace

TEST(HexText, DigitsAreUpperCaseOfTheLowFourBits)
{
    for (quint32 v = 0; v < 256; ++v)
        EXPECT_EQ(hex::Digit(v), "0123456789ABCDEF"[v % 16]) << v;
    EXPECT_EQ(hex::Digit(0xFFFFFFFAu), 'A');
}

// Every byte value in every place of a word and of the tail, runs of every
// length up to past three emptyings of the lanes (128 words each), at every
// alignment; runs of 0xFF fill the lanes as fully as a run can.
TEST(HexText, ChecksumEqualsTheSumOfTheBytes)
{
    QByteArray ones(3 * 512 + 16, char(0xFF));
    for (int from = 0; from < 8; ++from) {
        for (int to = from - 2; to < ones.size(); ++to)
            ASSERT_EQ(hex::Checksum(ones.constData(), from, to), PlainSum(ones.constData(), from, to))
                << from << ".." << to;
    }
    std::mt19937 rng(7);
    QByteArray bytes(2100, '\0');
    for (char &b : bytes)
        b = char(rng());
    for (int value = 0; value < 256; ++value) {
        for (int at = 0; at < 12; ++at) {
            QByteArray b = bytes.left(40);
            b[at] = char(value);
            for (int from = 0; from <= at; ++from)
                ASSERT_EQ(hex::Checksum(b.constData(), from, 39), PlainSum(b.constData(), from, 39));
        }
    }
    for (int n = 0; n < 2000; n += 1 + n / 16) {
        for (int from = 0; from < 8; ++from)
            ASSERT_EQ(hex::Checksum(bytes.constData(), from, from + n - 1),
                      PlainSum(bytes.constData(), from, from + n - 1))
                << from << " " << n;
    }
}

namespace {

// The decoding and sum of the characters a call is given, byte by byte.
struct Plain
{
    QByteArray bytes;
    quint8 sum;
};
Plain PlainDecode(const char *chars, int n)
{
    Plain p{QByteArray(n, '\0'), 0};
    for (int i = 0; i < n; ++i)
        p.bytes[i] = char(PlainValue(quint8(chars[2 * i])) << 4 | PlainValue(quint8(chars[2 * i + 1])));
    p.sum = PlainSum(chars, 0, 2 * n - 1);
    return p;
}

// DecodeAndSum of n bytes from chars against the plain rule, and no byte
// past the n written.
::testing::AssertionResult DecodesAsTheRule(const char *chars, int n)
{
    QByteArray out(n + 9, '\x5A');
    const quint8 sum = hex::DecodeAndSum(chars, n, reinterpret_cast<quint8 *>(out.data()));
    const Plain want = PlainDecode(chars, n);
    if (out.left(n) != want.bytes)
        return ::testing::AssertionFailure() << "bytes " << out.left(n).toHex().constData() << " want "
                                             << want.bytes.toHex().constData();
    if (sum != want.sum)
        return ::testing::AssertionFailure() << "sum " << int(sum) << " want " << int(want.sum);
    if (out.mid(n) != QByteArray(9, '\x5A'))
        return ::testing::AssertionFailure() << "a byte past the count was written";
    return ::testing::AssertionSuccess();
}

}  // namespace

// Every pair of characters, starting at every place of a machine word (up to
// eight characters) and with every count of bytes past them: a pair with a
// character the word steps do not take (below "0", from 0x80 on) sends its
// call to the byte-by-byte rule, so the pairs of characters those steps do
// take are run again among themselves, where no other character is near.
TEST(HexText, DecodingEqualsTheRuleForEveryPairOfCharacters)
{
    QByteArray all;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            all.append(char(first));
            all.append(char(second));
        }
    }
    QByteArray taken;
    for (int first = 0x30; first < 0x80; ++first) {
        for (int second = 0x30; second < 0x80; ++second) {
            taken.append(char(first));
            taken.append(char(second));
        }
    }
    for (const QByteArray *chars : {&all, &taken}) {
        for (int skip = 0; skip < 8; ++skip)
            ASSERT_TRUE(DecodesAsTheRule(chars->constData() + skip, (chars->size() - skip) / 2)) << skip;
    }
    // Each pair alone, at the end of a word and in the tail.
    for (int pair = 0; pair < 65536; ++pair) {
        for (int before : {0, 1, 3, 7}) {
            QByteArray chars(2 * before, '7');
            chars.append(char(pair >> 8));
            chars.append(char(pair & 0xFF));
            ASSERT_TRUE(DecodesAsTheRule(chars.constData(), before + 1)) << pair << " after " << before;
        }
    }
}

// Every character in every place of runs of hex digits of every length up
// to three groups of 128 words (the sums are emptied between them), at every
// alignment of the run.
TEST(HexText, DecodingEqualsTheRuleWhereverAnyCharacterStands)
{
    std::mt19937 rng(11);
    QByteArray digits(2 * 1100 + 8, '\0');
    for (char &c : digits)
        c = "0123456789ABCDEF"[rng() % 16];
    for (int n = 0; n <= 24; ++n) {
        for (int align = 0; align < 8; ++align) {
            ASSERT_TRUE(DecodesAsTheRule(digits.constData() + align, n)) << n << " at " << align;
            for (int at = 0; at < 2 * n; ++at) {
                for (int value = 0; value < 256; ++value) {
                    QByteArray chars = digits.mid(align, 2 * n);
                    chars[at] = char(value);
                    ASSERT_TRUE(DecodesAsTheRule(chars.constData(), n)) << n << " char " << at << " = " << value;
                }
            }
        }
    }
    for (int n = 25; n <= 1100; n += 1 + n / 32) {
        for (int align = 0; align < 8; ++align) {
            ASSERT_TRUE(DecodesAsTheRule(digits.constData() + align, n)) << n << " at " << align;
            QByteArray chars = digits.mid(align, 2 * n);
            for (int value : {0x00, 0x2F, 0x40, 0x47, 0x7F, 0x80, 0xB0, 0xC1, 0xFF}) {
                const int at = int(rng() % quint32(2 * n));
                const char kept = chars[at];
                chars[at] = char(value);
                ASSERT_TRUE(DecodesAsTheRule(chars.constData(), n)) << n << " char " << at << " = " << value;
                chars[at] = kept;
            }
        }
    }
    // Runs of the characters that add most, 0x7F and 0xFF, past the lanes'
    // emptying: the sum stays the sum of the bytes.
    for (char fill : {'\x7F', '\xFF'}) {
        const QByteArray chars(2 * 1100, fill);
        for (int n : {127, 128, 255, 256, 257, 511, 512, 513, 1024, 1100})
            ASSERT_TRUE(DecodesAsTheRule(chars.constData(), n)) << n << " of " << int(quint8(fill));
    }
}

TEST(HexText, DecodeBytesIsTheDecodingAlone)
{
    for (int n = 0; n <= 11; ++n) {
        QByteArray out(12, '\x5A');
        hex::DecodeBytes("0123456789ABCDEFfedcba", n, reinterpret_cast<quint8 *>(out.data()));
        const QByteArray want = QByteArray::fromHex("0123456789ABCDEFfedcba").left(n);
        EXPECT_EQ(out.left(n), want) << n;
        EXPECT_EQ(out.mid(n), QByteArray(12 - n, '\x5A')) << "no byte past the count is written, " << n;
    }
}
