// SPDX-License-Identifier: MIT
// The hex text unit's word-at-a-time and table paths against the rules as the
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

// Every pair of characters, at every place of the four-byte step and its
// tail, and every count of bytes a call decodes.
TEST(HexText, DecodingEqualsTheValuesOfEveryPairOfCharacters)
{
    QByteArray chars;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            chars.append(char(first));
            chars.append(char(second));
        }
    }
    for (int skip = 0; skip < 4; ++skip) {
        // Starting `skip` pairs in, every pair passes through every place.
        const int n = 65536 - skip;
        QByteArray out(n, '\0');
        hex::DecodeBytes(chars.constData() + 2 * skip, n, reinterpret_cast<quint8 *>(out.data()));
        for (int i = 0; i < n; ++i) {
            const int pair = i + skip;
            ASSERT_EQ(quint8(out.at(i)), quint8(PlainValue(pair >> 8) << 4 | PlainValue(pair & 0xFF)))
                << "pair " << pair << " skip " << skip;
        }
    }
    for (int n = 0; n <= 9; ++n) {
        QByteArray out(12, '\x5A');
        hex::DecodeBytes("0123456789ABCDEFfedcba", n, reinterpret_cast<quint8 *>(out.data()));
        const QByteArray want = QByteArray::fromHex("0123456789ABCDEFfedcba").left(n);
        EXPECT_EQ(out.left(n), want) << n;
        EXPECT_EQ(out.mid(n), QByteArray(12 - n, '\x5A')) << "no byte past the count is written, " << n;
    }
}
