// SPDX-License-Identifier: MIT
// Shared pieces of the driver's fuzz targets: reading the input as a stream
// of small decisions, reaching the driver (linked in, or loaded with dlopen
// for a replay), putting it back into its just-loaded state between inputs,
// and invariant checks that stop the run with a message.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include "PlcLayout.h"
#include "ReplyFrames.h"
#include "driver/DriverInternal.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// An invariant that holds for every input; a failure is a fault of the
// driver, reported and turned into a crash so libFuzzer keeps the input.
#define FUZZ_CHECK(cond, ...)                                                   \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "invariant failed at %s:%d: %s\n", __FILE__,   \
                         __LINE__, #cond);                                      \
            std::fprintf(stderr, "  " __VA_ARGS__);                             \
            std::fprintf(stderr, "\n");                                         \
            std::abort();                                                       \
        }                                                                       \
    } while (0)

// Reads decisions from the front of the input; an exhausted input reads as
// zeros, so every prefix of an input is an input of its own.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    size_t left() const { return m_pos < m_size ? m_size - m_pos : 0; }

    uint8_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool flag() { return u8() & 1; }
    uint16_t u16()
    {
        const uint16_t lo = u8();
        return uint16_t(lo | (u8() << 8));
    }
    int16_t i16() { return int16_t(u16()); }
    int32_t i32()
    {
        const uint32_t lo = u16();
        return int32_t(lo | (uint32_t(u16()) << 16));
    }

    // A register number or other argument that costs nothing to be large:
    // mostly small, sometimes a full 16-bit value, now and then one of the
    // int extremes.
    int32_t number()
    {
        const uint8_t how = u8();
        switch (how & 7) {
        case 0:
        case 1:
        case 2:
        case 3:
            return u8();
        case 4:
            return u16() & 0x3FF;
        case 5:
            return i16();
        case 6:
            return int8_t(u8());
        default: {
            static const int32_t kEdges[] = {INT32_MIN, INT32_MIN + 1, -1, 0, INT32_MAX - 1, INT32_MAX,
                                             65535, 65536, 8999, 9000, 9255, 511, 512, 127, 128, 255, 256};
            return kEdges[(how >> 3) % (sizeof kEdges / sizeof kEdges[0])];
        }
        }
    }

    // A count as a screen asks for it: mostly small, sometimes up to a
    // thousand, negative now and then, and the edges near the list limit
    // and the frame sizes. Counts that make the driver work in proportion
    // (65,536 units, INT_MAX) belong to fuzz_edges, one call per input, so
    // they do not slow every input down.
    int32_t count()
    {
        const uint8_t how = u8();
        if (how < 2) {
            static const int32_t kEdges[] = {INT32_MIN, -1, 0, 127, 128, 255, 256, 1023, 1024, 1025};
            return kEdges[u8() % (sizeof kEdges / sizeof kEdges[0])];
        }
        if (how < 14)
            return int8_t(u8());
        if (how < 34)
            return u16() & 0x3FF;
        return u8() % 48;
    }

    // A PLC station: mostly 0 to 4 (the virtual PLCs are 0 to 3), sometimes
    // any station a frame can name, now and then one it cannot (the frame
    // carries its low byte).
    int32_t station()
    {
        const uint8_t how = u8();
        if (how < 232)
            return how % 5;
        if (how < 248)
            return u8();
        return number();
    }

    QByteArray bytes(size_t n)
    {
        n = n < left() ? n : left();
        QByteArray b(reinterpret_cast<const char *>(m_data + m_pos), int(n));
        m_pos += n;
        return b;
    }

    // A kind text: mostly one of the known ones, sometimes one that is
    // nearly one (also one whose characters have a kind's low byte but lie
    // outside Latin-1), sometimes raw bytes as Latin-1 or UTF-8.
    QString kind()
    {
        static const char *const kTexts[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV",
                                             "D_bit", "d", "x", "", "Q", " D", "D ", "32cv", "DD"};
        const uint8_t k = u8();
        const size_t known = sizeof kTexts / sizeof kTexts[0];
        if (k < 200)
            return QString::fromLatin1(kTexts[k % known]);
        if (k < 216) {
            QString s = QString::fromLatin1(kTexts[k % 13]);
            const int at = int(u8()) % qMax(1, s.size());
            if (!s.isEmpty())
                s[at] = QChar(ushort(s.at(at).unicode() | (ushort(1 + u8() % 0xFF) << 8)));
            return s;
        }
        if (k < 236)
            return QString::fromUtf8(bytes(k % 9));
        return QString::fromLatin1(bytes(k % 6));
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The driver object: the linked-in one, or in a replay the one of the
// library loaded with dlopen. Fetch it anew after every reset.
#ifdef ZENTOR_FUZZ_DLOPEN
Zentor_Electric &Drv();
// Unloads and loads the library again, unless nothing has run on it yet.
void ReloadDriver();
#else
inline Zentor_Electric &Drv() { return PLC_driver; }
#endif

// The number of the last host write request (SetRegisterData that queued
// something: a writable kind, a count above 0, room in the write list). The linked driver keeps it; a replay
// host cannot reach the loaded library's own, so it counts those requests
// itself as the driver does, and cannot move the number.
#ifdef ZENTOR_FUZZ_DLOPEN
inline std::atomic<qint32> &CountedHostRequests()
{
    static std::atomic<qint32> n{0};
    return n;
}
inline qint32 LastHostRequest() { return CountedHostRequests().load(); }
inline void CountHostRequest()
{
    const qint32 n = CountedHostRequests().load();
    CountedHostRequests().store(n >= INT_MAX - 1 ? 1 : n + 1);
}
inline bool SetLastHostRequest(qint32) { return false; }
#else
inline qint32 LastHostRequest() { return driverState.hostWriteSeq.load(); }
inline void CountHostRequest() {}
inline bool SetLastHostRequest(qint32 n)
{
    driverState.hostWriteSeq.store(n);
    return true;
}
#endif

// The driver as the library's static initialiser leaves it, so inputs do not
// depend on each other.
inline void ResetDriver()
{
#ifdef ZENTOR_FUZZ_DLOPEN
    ReloadDriver();
    CountedHostRequests().store(0);
#else
    ::ResetDriver();
#endif
}

// A host's record with the usual defaults; the target then changes words.
inline void DefaultInfo(COM_INFO &info, qint32 portId = 9)
{
    std::memset(&info, 0, sizeof info);
    info.maxUnits = 16;
    info.station = 1;
    info.retryLimit = 2;
    info.writeMode = 2;
    info.portId = portId;
}

// What DataCom may return: 0 resend, 1 good, or the code of an abandoned
// frame from the bad-data, no-reply or wrong-length families.
inline bool IsDataComResult(qint32 rc)
{
    if (rc == 0 || rc == 1)
        return true;
    for (int base : {11, 41, 71}) {
        if (rc >= base && rc <= base + 11)
            return true;
    }
    return false;
}

// The hex field of `digits` characters at `pos` of a frame; -1 when a
// character is no upper-case hex digit.
inline qint64 HexField(const QByteArray &f, int pos, int digits)
{
    qint64 v = 0;
    for (int i = pos; i < pos + digits; ++i) {
        if (i >= f.size())
            return -1;
        const char c = f.at(i);
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// What a frame says it reads: the PLC's bytes [address, address + bytes).
struct FrameSpan
{
    int station;   // the station digits
    quint16 address;
    int bytes;
};

inline FrameSpan SpanOf(const QByteArray &f)
{
    return {int(HexField(f, 1, 2)), quint16(HexField(f, 5, 4)), int(HexField(f, 9, 2))};
}

// ComCommunication hands out nothing or the first pending frame, and every
// frame it hands out is a complete request for its variable, as the PLC's
// manual spells it: STX, the station's two digits, the command, the PLC's
// byte (or bit) address from the PLC's own layout, the byte count and for
// writes the value digits, ETX and two upper-case checksum digits of the
// bytes after the STX; the reply it expects fits the command.
inline void CheckHandedOut(const Protocol *p)
{
    Zentor_Electric &d = Drv();
    if (!p) {
        FUZZ_CHECK(d.protocolList.isEmpty(), "null while %d frames pending", int(d.protocolList.size()));
        return;
    }
    FUZZ_CHECK(!d.protocolList.isEmpty() && p == &d.protocolList.first(), "not the first pending frame");
    const QByteArray &f = p->frame;
    const RW_VAR &v = p->var;
    FUZZ_CHECK(p->frameLen == f.size(), "frameLen %d, frame %d bytes", int(p->frameLen), int(f.size()));
    FUZZ_CHECK(f.size() >= 12, "frame of %d bytes", int(f.size()));
    FUZZ_CHECK(f.at(0) == 0x02 && f.at(f.size() - 3) == 0x03, "frame not framed by STX/ETX");
    FUZZ_CHECK(support::WithChecksum(f.left(f.size() - 2)) == f, "frame checksum");
    FUZZ_CHECK(HexField(f, 1, 2) == quint8(v.station), "station digits of station %d", int(v.station));

    const support::PlcKind *k = support::FindPlcKind(v.regType);
    FUZZ_CHECK(k != nullptr, "a frame for kind text of %d characters", int(v.regType.size()));
    const bool bit = k->unit == support::PlcUnit::Bit;
    const QByteArray command = f.mid(3, 2);
    // The list it came from makes it a write, whatever the record's rwFlag.
    const bool write = d.comMode == kModeWrite;
    if (write && bit) {
        FUZZ_CHECK(!v.data.isEmpty() && command == (quint8(v.data.at(0)) == 1 ? "70" : "71"), "bit write command");
        FUZZ_CHECK(f.size() == 12, "bit write of %d bytes", int(f.size()));
        FUZZ_CHECK(HexField(f, 5, 4) == quint16(quint64(8 * qint64(k->base) + v.startAddr)),
                   "bit address of %s %d", k->text, int(v.startAddr));
        FUZZ_CHECK(p->replyLen == 10, "bit write expects %d", int(p->replyLen));
        return;
    }
    const qint64 bytes = HexField(f, 9, 2);
    if (write) {
        FUZZ_CHECK(command == "61", "word write command");
        FUZZ_CHECK(bytes == 2 * qint64(v.count) && f.size() == 14 + 2 * bytes, "word write of %d units, %d bytes",
                   int(v.count), int(f.size()));
        FUZZ_CHECK(HexField(f, 5, 4) == support::PlcAddress(*k, v.startAddr), "write address of %s %d", k->text,
                   int(v.startAddr));
        for (int i = 0; i < bytes; ++i)
            FUZZ_CHECK(HexField(f, 11 + 2 * i, 2) == quint8(v.data.at(i)), "value digits %d", i);
        FUZZ_CHECK(p->replyLen == 10, "word write expects %d", int(p->replyLen));
        return;
    }
    FUZZ_CHECK(command == "51" && f.size() == 14, "read command");
    FUZZ_CHECK(bytes == (bit ? 1 : 2) * qint64(v.count), "%d bytes read for %d units", int(bytes), int(v.count));
    // A bit kind is read from the byte that holds its first bit; numbers
    // below 0 are counted towards 0, as everywhere in the image.
    FUZZ_CHECK(HexField(f, 5, 4) == support::PlcAddress(*k, bit ? v.startAddr / 8 : v.startAddr),
               "read address of %s %d", k->text, int(v.startAddr));
    FUZZ_CHECK(p->replyLen == 10 + 2 * bytes && p->dataPos == 7 && p->dataLen == 2 * bytes,
               "reply shape %d/%d/%d", int(p->replyLen), int(p->dataPos), int(p->dataLen));
}

// Bytes GetRegisterData delivers for count units of a kind: one per bit,
// two per 16-bit unit; "32CV" in whole registers from the image, but two
// bytes per half from multi-station blocks, which keep each half apart.
inline qint64 HostBytes(const RegisterKind &kind, qint64 count, bool multiStation)
{
    switch (kind.unit) {
    case Unit::Bit:
        return count;
    case Unit::Word16:
        return 2 * count;
    case Unit::Word32:
        return multiStation ? 2 * count : 4 * (count / 2);
    }
    return 0;
}

// Under the list lock: a host thread may be registering meanwhile.
inline void CheckListBounds()
{
    Zentor_Electric &d = Drv();
    QMutexLocker lock(&d.listMutex);
    FUZZ_CHECK(d.writeList.size() <= kListLimit, "writeList %d", int(d.writeList.size()));
    FUZZ_CHECK(d.onceReadList.size() <= kListLimit, "onceReadList %d", int(d.onceReadList.size()));
}

// A reply in the PLC's framing around the given header and data characters,
// with a correct checksum.
inline QByteArray Framed(const QByteArray &header6, const QByteArray &data) { return support::Reply(data, header6); }

}  // namespace fuzz

#endif
