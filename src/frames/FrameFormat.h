// SPDX-License-Identifier: MIT
// The request framing shared by every builder: STX, two station digits, the
// command, its fields, ETX and the checksum, all numbers as upper-case
// hexadecimal text.
#ifndef FRAME_FORMAT_H
#define FRAME_FORMAT_H

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace frame {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char ACK = 0x06;

// Upper-case digit of the low four bits of v.
inline char HexDigit(quint32 v) { return "0123456789ABCDEF"[v & 0xF]; }

// Sum of bytes [from, to] modulo 256; with SSE2, 16 bytes per instruction
// (a long run's last few by a masked reload of its last 16).
inline quint8 Checksum(const char *bytes, int from, int to)
{
    const int end = to + 1;
    int i = from;
    quint32 sum = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    if (end - from >= 16) {
        static const unsigned char kTailMask[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        __m128i acc = zero;
        for (; i + 16 <= end; i += 16)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)), zero));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + end - 16));
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTailMask + (end - i)));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_and_si128(last, mask), zero));
        return quint8(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
    }
    if (end - from >= 8) {
        sum = quint32(_mm_cvtsi128_si32(_mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + i)), zero)));
        i += 8;
    }
#endif
    for (; i < end; ++i)
        sum += quint8(bytes[i]);
    return quint8(sum);
}

// The two upper-case digits of every byte value, side by side.
struct HexPairs
{
    char of[512];
    constexpr HexPairs() : of()
    {
        for (int b = 0; b < 256; ++b) {
            of[2 * b] = "0123456789ABCDEF"[b >> 4];
            of[2 * b + 1] = "0123456789ABCDEF"[b & 0xF];
        }
    }
};
inline constexpr HexPairs kHexPairs{};

// Writes one request into a byte array: STX, station, command, fields, ETX
// and checksum. The array is sized once, up front, and cut at the end, so
// no character costs a library call.
class Writer
{
public:
    Writer(QByteArray &out, int capacity) : m_out(out)
    {
        if (out.size() != capacity)
            out.resize(capacity);
        m_begin = out.data();
        m_p = m_begin;
    }

    // Appends the low 4 x digits bits of value, most significant digit
    // first; digits is even: a byte's two digits are one table copy.
    void hex(quint32 value, int digits)
    {
        for (int i = digits / 2 - 1; i >= 0; --i) {
            std::memcpy(m_p, &kHexPairs.of[2 * ((value >> (8 * i)) & 0xFF)], 2);
            m_p += 2;
        }
    }

    // STX, station, two command characters.
    void begin(qint32 station, const char *command)
    {
        *m_p++ = STX;
        hex(quint32(station), 2);
        *m_p++ = command[0];
        *m_p++ = command[1];
    }

    // ETX and the checksum of everything after the STX.
    void end()
    {
        *m_p++ = ETX;
        hex(Checksum(m_begin, 1, int(m_p - m_begin) - 1), 2);
        if (m_p - m_begin != m_out.size())
            m_out.resize(int(m_p - m_begin));
    }

private:
    QByteArray &m_out;
    char *m_begin;
    char *m_p;
};

}  // namespace frame

#endif
