// SPDX-License-Identifier: MIT
#include "image/RegisterKinds.h"

#include <QCoreApplication>

namespace {

// The lambda captures nothing, so it converts to the plain function pointer in RegisterKind. The
// element type is lost in the void pointer; AreaOf casts it back, so a row's Unit must match the
// element type of its array.
#define AREA(member) [](Zentor_Electric &d) -> void * { return d.member; }
#define ELEMENTS(member) int(sizeof(PLC_driver.member) / sizeof(PLC_driver.member[0]))

// The range messages are marked for lupdate here and translated where they
// are returned.
}  // namespace

constexpr RegisterKind kKindTable[kKindCount] = {
    {"X", 0, Unit::Bit, 0x0000, false, AREA(xArea), ELEMENTS(xArea), 512, 8, 0, 511,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ooo, 范围:0~777"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ooo, range:0~777"), false},
    {"Y", 1, Unit::Bit, 0x0040, true, AREA(yArea), ELEMENTS(yArea), 512, 8, 0, 511,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ooo, 范围:0~777"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ooo, range:0~777"), false},
    {"M", 2, Unit::Bit, 0x0080, true, AREA(mArea), ELEMENTS(mArea), 9000, 10, 0, 8999,
     QT_TRANSLATE_NOOP("QObject", "地址格式:dddd, 范围:0~8999"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:dddd, range:0~8999"), false},
    {"SM", 3, Unit::Bit, 0x03E0, true, AREA(smArea), ELEMENTS(smArea), 256, 10, 9000, 256,
     QT_TRANSLATE_NOOP("QObject", "地址格式:dddd, 范围:9000~9255"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:dddd, range:9000~9255"), false},
    {"S", 4, Unit::Bit, 0x0300, true, AREA(sArea), ELEMENTS(sArea), 1000, 10, 0, 1000,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ddd, 范围:0~999"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ddd, range:0~999"), true},
    {"T", 5, Unit::Bit, 0x0380, true, AREA(tArea), ELEMENTS(tArea), 256, 10, 0, 256,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ddd, 范围:0~255"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ddd, range:0~255"), true},
    {"C", 6, Unit::Bit, 0x03A0, true, AREA(cArea), ELEMENTS(cArea), 256, 10, 0, 256,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ddd, 范围:0~255"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ddd, range:0~255"), true},
    {"D", 7, Unit::Word16, 0x1C00, true, AREA(dArea), ELEMENTS(dArea), 9000, 10, 0, 8999,
     QT_TRANSLATE_NOOP("QObject", "地址格式:dddd, 范围:0~8999"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:dddd, range:0~8999"), false},
    {"SD", 8, Unit::Word16, 0x1600, true, AREA(sdArea), ELEMENTS(sdArea), 256, 10, 9000, 256,
     QT_TRANSLATE_NOOP("QObject", "地址格式:dddd, 范围:9000~9255"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:dddd, range:9000~9255"), false},
    {"TV", 9, Unit::Word16, 0x1400, true, AREA(tvArea), ELEMENTS(tvArea), 256, 10, 0, 256,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ddd, 范围:0~255"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ddd, range:0~255"), true},
    {"CV", 10, Unit::Word16, 0x1800, true, AREA(cvArea), ELEMENTS(cvArea), 200, 10, 0, 200,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ddd, 范围:0~199"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ddd, range:0~199"), true},
    {"32CV", 11, Unit::Word32, 0x1A00, true, AREA(cv32Area), ELEMENTS(cv32Area), 56, 10, 200, 56,
     QT_TRANSLATE_NOOP("QObject", "地址格式:ddd, 范围:200~255"),
     QT_TRANSLATE_NOOP("QObject", "Address Format:ddd, range:200~255"), true},
};

#undef AREA
#undef ELEMENTS

namespace {

// A text of one to four characters from 1 to 255 as one number, a character
// a byte, the first in the low bits; 0 (no kind's) for any other text.
constexpr quint32 TextKey(const char *text)
{
    quint32 key = 0;
    for (int i = 0; text[i] != '\0'; ++i)
        key |= quint32(quint8(text[i])) << (8 * i);
    return key;
}

quint32 TextKey(const QString &text)
{
    const int n = text.size();
    if (n < 1 || n > 4)
        return 0;
    const QChar *c = text.constData();
    quint32 key = 0;
    for (int i = 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u == 0 || u > 0xFF)
            return 0;
        key |= quint32(u) << (8 * i);
    }
    return key;
}

// The kinds chained by their text's first character: the kind that comes
// first in the table for each character, and for each kind the next one
// with the same first character (-1: none). A lookup compares the whole
// text with at most three kinds ("S", "SM", "SD").
struct KindChains
{
    quint32 key[kKindCount];
    int first[256];
    int next[kKindCount];
    constexpr KindChains() : key(), first(), next()
    {
        for (int c = 0; c < 256; ++c)
            first[c] = -1;
        for (int i = kKindCount - 1; i >= 0; --i) {
            key[i] = TextKey(kKindTable[i].text);
            next[i] = first[key[i] & 0xFF];
            first[key[i] & 0xFF] = i;
        }
    }
};
constexpr KindChains kChains;

}  // namespace

const RegisterKind *FindKind(const QString &text)
{
    // Exact and case-sensitive: the same characters, and no more of them.
    const quint32 key = TextKey(text);
    for (int i = kChains.first[key & 0xFF]; i >= 0; i = kChains.next[i]) {
        if (kChains.key[i] == key)
            return &kKindTable[i];
    }
    return nullptr;
}

// FindKind returns null for this five-character text, so callers must test for it separately.
bool IsDBit(const QString &text) { return text == QLatin1String("D_bit"); }

const RegisterKind &DKind() { return kKindTable[7]; }
