// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"
#include "image/StationBlocks.h"
#include "image/Values.h"

#include <QtEndian>

#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Value of one data character. No character is refused: replies that passed
// the checksum are decoded as they stand.
constexpr quint8 CharValue(quint8 b)
{
    if (b >= 0x30 && b <= 0x3F)
        return b & 0x0F;
    if (b >= 0x41)
        return quint8((b - 0x37) % 16);
    return 0;
}

// The byte of every pair of characters, indexed by the pair's two bytes as
// one number (first character in the low bits), so a byte costs one load.
struct PairValues
{
    quint8 of[65536];
    constexpr PairValues() : of()
    {
        for (int i = 0; i < 65536; ++i)
            of[i] = quint8(CharValue(quint8(i)) << 4 | CharValue(quint8(i >> 8)));
    }
};
constexpr PairValues kPairValues;

#ifdef __SSE2__
// CharValue of 16 characters at once: t = c - 0x30, at least 0, is the
// value of '0' to '?', 0 below them and, modulo 16, for '@'; from 'A' on the
// value is (t + 9) mod 16.
inline __m128i CharValues(__m128i c)
{
    const __m128i t = _mm_subs_epu8(c, _mm_set1_epi8(0x30));
    const __m128i notLetter = _mm_cmpeq_epi8(_mm_subs_epu8(t, _mm_set1_epi8(0x10)), _mm_setzero_si128());
    const __m128i letterOffset = _mm_andnot_si128(notLetter, _mm_set1_epi8(9));
    return _mm_and_si128(_mm_add_epi8(t, letterOffset), _mm_set1_epi8(0x0F));
}

// The bytes of 16 pairs of character values: first value high, second low.
inline __m128i PairBytes(__m128i values)
{
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8)), _mm_set1_epi16(0xFF));
}
#endif

// Byte i of `to` from data characters 2i and 2i + 1, for i below `bytes`:
// kPairValues's values, 16 bytes at a time with SSE2.
void DecodeBytes(const char *chars, qint64 bytes, quint8 *to)
{
    qint64 i = 0;
#ifdef __SSE2__
    for (; i + 16 <= bytes; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + 2 * i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + 2 * i + 16));
        const __m128i decoded = _mm_packus_epi16(PairBytes(CharValues(first)), PairBytes(CharValues(second)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), decoded);
    }
#endif
    for (; i < bytes; ++i)
        to[i] = kPairValues.of[qFromLittleEndian<quint16>(chars + 2 * i)];
}

// Where the data of a frame's reply lies; no position before the reply's
// start is ever read.
struct ReplyData
{
    const char *chars;
    qint64 length;  // bytes in the reply
    qint64 pos;     // first data character
    qint64 count;   // data characters
    qint64 start;   // first register (or bit) number

    bool has(qint64 i, int width) const { return pos + i + width - 1 < length; }

    // How many whole units of `width` characters the data holds within the
    // reply: the units k for which has(width * k, width) holds.
    // Both dividends are positive here, which unsigned division needs no test for.
    qint64 units(int width) const
    {
        const quint64 w = quint64(width);
        return length > pos ? qMin(qint64(quint64(count) / w), qint64(quint64(length - pos) / w)) : 0;
    }

    // The byte made of data characters i and i + 1.
    quint32 byte(qint64 i) const { return kPairValues.of[qFromLittleEndian<quint16>(chars + pos + i)]; }
    quint32 word16(qint64 k) const { return byte(4 * k) | byte(4 * k + 2) << 8; }
};

ReplyData DataOf(const QByteArray *reply, const Protocol &frame)
{
    ReplyData d{reply->constData(), reply->size(), frame.dataPos, frame.dataLen, frame.var.startAddr};
    if (d.pos < 0 || d.count < 0)
        d.count = 0;
    return d;
}

const Protocol &PendingFrame() { return PLC_driver.protocolList.constFirst(); }

// The units k in [from, to) of n whose element first + k lies inside the
// area, so the decoding loops need no bounds test per element.
struct InArea
{
    qint64 from;
    qint64 to;
};

template <typename T>
InArea UnitsInArea(const Area<T> &area, qint64 first, qint64 n)
{
    if (!area.data)
        return {0, 0};
    const qint64 from = qMax<qint64>(0, -first);
    const qint64 to = qMin<qint64>(n, qint64(area.size) - first);
    return {from, qMax(from, to)};
}

// Multi-station storing: a byte of bits or a 16-bit unit per block. Every
// block the data covers is looked up, also where the reply ends early.
Q_NEVER_INLINE void SaveToBlocks(const QByteArray *reply, const Protocol &frame, const RegisterKind &kind)
{
    const ReplyData d = DataOf(reply, frame);
    const qint32 station = frame.var.station;
    if (kind.isBit()) {
        // Keyed by whole bytes, as the image and host reads are.
        const qint64 bytes = qMin<qint64>(d.count / 2, kMaxAccessUnits);
        WalkBlocks(PLC_driver, station, kind, BlockStart(kind, frame.var.startAddr), 8 * bytes,
                   [&](qint64 i, EXTENDVAR &block, int bit) {
                       const qint64 c = 2 * (i / 8);
                       if (bit != 0 || !d.has(c, 2))
                           return;
                       block.data.resize(1);  // in place: the buffer is kept from reply to reply
                       block.data[0] = char(d.byte(c));
                   });
        return;
    }
    const qint64 units = qMin<qint64>(d.count / 4, kMaxAccessUnits);
    WalkBlocks(PLC_driver, station, kind, frame.var.startAddr, units, [&](qint64 i, EXTENDVAR &block, int) {
        if (!d.has(4 * i, 4))
            return;
        block.data.resize(2);
        block.data[0] = char(d.byte(4 * i));
        block.data[1] = char(d.byte(4 * i + 2));
    });
}

}  // namespace

namespace {

// Elements first + k of the area for k in `in`: replies carry values low
// byte first, so the decoded bytes are the elements' little-endian image.
template <typename T>
void StoreDecoded(const ReplyData &d, Area<T> area, qint64 first, InArea in)
{
    if (in.to <= in.from)
        return;
    T *to = area.data + first + in.from;
    const qint64 n = in.to - in.from;
    DecodeBytes(d.chars + d.pos + 2 * qint64(sizeof(T)) * in.from, qint64(sizeof(T)) * n,
                reinterpret_cast<quint8 *>(to));
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (qint64 k = 0; k < n; ++k)
        to[k] = qFromLittleEndian(to[k]);
#endif
}

}  // namespace

void SaveBitToUC(const QByteArray *reply, Area<quint8> area)
{
    const ReplyData d = DataOf(reply, PendingFrame());
    const qint64 first = d.start / 8;
    StoreDecoded(d, area, first, UnitsInArea(area, first, d.units(2)));
}

void SaveWordToUS(const QByteArray *reply, Area<quint16> area)
{
    const ReplyData d = DataOf(reply, PendingFrame());
    StoreDecoded(d, area, d.start, UnitsInArea(area, d.start, d.units(4)));
}

void SaveWordToUI(const QByteArray *reply, Area<quint32> area)
{
    const ReplyData d = DataOf(reply, PendingFrame());
    StoreDecoded(d, area, d.start, UnitsInArea(area, d.start, d.units(8)));
}

void SaveToLocalDataErea(const QByteArray *reply)
{
    Zentor_Electric &drv = PLC_driver;
    if (!reply || drv.protocolList.isEmpty())
        return;
    const Protocol &frame = drv.protocolList.constFirst();
    const RegisterKind *kind = FindKind(frame.var.regType);
    if (!kind)
        return;
    OnValues(drv, *kind,
             Overload{[&](Area<quint8> a) { SaveBitToUC(reply, a); }, [&](Area<quint16> a) { SaveWordToUS(reply, a); },
                      [&](Area<quint32> a) { SaveWordToUI(reply, a); }},
             [&] { SaveToBlocks(reply, frame, *kind); });
}

namespace {

// The 16-bit area the host names. A pointer into the register image ends
// where the image's area that holds it ends; any other is the host's own
// area, whose size is the host's to keep.
Area<quint16> NamedWordArea(quint16 *area)
{
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(area);
    for (int i = 0; i < kKindCount; ++i) {
        const RegisterKind &k = KindTable()[i];
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(k.area(PLC_driver));
        const std::uintptr_t end = begin + std::uintptr_t(k.elements) * std::uintptr_t(k.elementBytes());
        if (p >= begin && p < end)
            return {area, int((end - p) / sizeof(quint16))};
    }
    return {area, INT_MAX};
}

// W with the bit of the write list's head applied: bit startAddr mod 16 set
// by a first data byte 1, cleared by 0; any other byte leaves W as it is.
quint32 WithHeadBit(quint32 w, const QList<RW_VAR> &writes)
{
    if (writes.isEmpty() || writes.first().data.isEmpty())
        return w;
    const RW_VAR &head = writes.first();
    const int bit = head.startAddr % 16;
    const quint8 state = quint8(head.data.at(0));
    // A negative register number has a negative remainder and names no bit.
    if (bit >= 0 && state == 1)
        return w | 1u << bit;
    if (bit >= 0 && state == 0)
        return w & ~(1u << bit);
    return w;
}

}  // namespace

void SpecialRegisterSave(QByteArray *reply, quint16 *area)
{
    Zentor_Electric &drv = PLC_driver;
    if (!reply || drv.protocolList.isEmpty())
        return;
    const Protocol &frame = drv.protocolList.constFirst();
    const ReplyData d = DataOf(reply, frame);
    Area<quint16> named = NamedWordArea(area);
    quint32 w = 0;  // the last register decoded, whether or not it landed
    for (qint64 k = 0; k < d.units(4); ++k) {
        w = d.word16(k);
        named.put(d.start + k, quint16(w));
    }
    if (frame.var.rwFlag != kSpecialStore || drv.protocolList.size() < 2)
        return;
    PutWriteBackValue(drv.protocolList[1].frame, quint16(WithHeadBit(w, drv.writeList)));
}
