// Shared pieces of the fuzz targets: reading the input as a stream of small
// decisions, putting the driver back into its just-loaded state between
// inputs, and invariant checks that stop the run with a message.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include "ReplyFrames.h"
#include "driver/DriverInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
    size_t left() const { return m_size - m_pos; }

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

    // A count or register number: mostly small, sometimes a full 16-bit
    // value, now and then one of the int extremes.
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

    // A count: mostly what a screen asks for, sometimes up to a thousand,
    // negative now and then, rarely an int extreme. Large counts make large
    // lists, so they are kept rare to keep the run fast.
    int32_t count()
    {
        const uint8_t how = u8();
        if (how < 2) {
            static const int32_t kEdges[] = {INT32_MIN, -1, INT32_MAX, 65536, 65535, 9000, 1024, 100000};
            return kEdges[u8() % 8];
        }
        if (how < 14)
            return int8_t(u8());
        if (how < 60)
            return u16() & 0x3FF;
        return u8() % 48;
    }

    QByteArray bytes(size_t n)
    {
        n = n < left() ? n : left();
        QByteArray b(reinterpret_cast<const char *>(m_data + m_pos), int(n));
        m_pos += n;
        return b;
    }

    // A kind text: mostly one of the known ones, sometimes one that is
    // nearly one, sometimes raw bytes.
    QString kind()
    {
        static const char *const kTexts[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV",
                                             "D_bit", "d", "x", "", "Q", " D", "D ", "32cv", "DD"};
        const uint8_t k = u8();
        const size_t known = sizeof kTexts / sizeof kTexts[0];
        if (k < 200)
            return QString::fromLatin1(kTexts[k % known]);
        return QString::fromLatin1(bytes(k % 6));
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Notices given by the driver during one input.
struct NoticeLog
{
    int count = 0;
    int good = 0;
    int failed = 0;
};

inline NoticeLog &Notices()
{
    static NoticeLog log;
    return log;
}

inline void OnNotice(qint32, qint32, qint32, qint32 status)
{
    FUZZ_CHECK(status == 1 || status == 2, "notice status %d", int(status));
    NoticeLog &n = Notices();
    ++n.count;
    if (status == 1)
        ++n.good;
    else
        ++n.failed;
}

// The driver as the library's static initialiser leaves it, so inputs do not
// depend on each other.
inline void ResetDriver()
{
    PLC_driver.~Zentor_Electric();
    new (&PLC_driver) Zentor_Electric();
    Notices() = NoticeLog();
}

// A host's record with the usual defaults; the target then changes words.
inline void DefaultInfo(COM_INFO &info)
{
    std::memset(&info, 0, sizeof info);
    info.maxUnits = 16;
    info.station = 1;
    info.retryLimit = 2;
    info.writeMode = 2;
    info.portId = 9;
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

// ComCommunication hands out nothing or the first pending frame, and every
// frame it hands out is a complete request: STX first, ETX three bytes from
// the end, two upper-case checksum digits of the bytes after the STX.
inline void CheckHandedOut(const Protocol *p)
{
    Zentor_Electric &d = PLC_driver;
    if (!p) {
        FUZZ_CHECK(d.protocolList.isEmpty(), "null while %d frames pending", int(d.protocolList.size()));
        return;
    }
    FUZZ_CHECK(!d.protocolList.isEmpty() && p == &d.protocolList.first(), "not the first pending frame");
    const QByteArray &f = p->frame;
    FUZZ_CHECK(p->frameLen == f.size(), "frameLen %d, frame %d bytes", int(p->frameLen), int(f.size()));
    FUZZ_CHECK(f.size() >= 10, "frame of %d bytes", int(f.size()));
    FUZZ_CHECK(f.at(0) == 0x02 && f.at(f.size() - 3) == 0x03, "frame not framed by STX/ETX");
    FUZZ_CHECK(support::WithChecksum(f.left(f.size() - 2)) == f, "frame checksum");
    FUZZ_CHECK(p->replyLen >= 10 && p->dataPos >= 0 && p->dataLen >= 0 && p->dataPos + p->dataLen <= p->replyLen,
               "reply shape %d/%d/%d", int(p->replyLen), int(p->dataPos), int(p->dataLen));
}

inline void CheckListBounds()
{
    Zentor_Electric &d = PLC_driver;
    FUZZ_CHECK(d.writeList.size() <= kListLimit, "writeList %d", int(d.writeList.size()));
    FUZZ_CHECK(d.onceReadList.size() <= kListLimit, "onceReadList %d", int(d.onceReadList.size()));
}

// A reply in the PLC's framing around the given header and data characters,
// with a correct checksum.
inline QByteArray Framed(const QByteArray &header6, const QByteArray &data) { return support::Reply(data, header6); }

}  // namespace fuzz

#endif
