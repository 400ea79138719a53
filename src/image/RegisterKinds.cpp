// SPDX-License-Identifier: MIT
#include "image/RegisterKinds.h"

#include <QCoreApplication>

namespace {

#define AREA(member) [](Zentor_Electric &d) -> void * { return d.member; }
#define ELEMENTS(member) int(sizeof(PLC_driver.member) / sizeof(PLC_driver.member[0]))

// The range messages are marked for lupdate here and translated where they
// are returned.
constexpr RegisterKind kKinds[kKindCount] = {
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

}  // namespace

const RegisterKind *KindTable() { return kKinds; }

namespace {

// A text of one to four characters as one number, its UTF-16 code units
// side by side: every transaction looks kinds up, and one multiplication
// puts each kind's number in a slot of its own (checked at compile time).
constexpr quint64 TextKey(const char *text)
{
    quint64 key = 0;
    for (int n = 0; text[n] != '\0'; ++n)
        key |= quint64(quint8(text[n])) << (16 * n);
    return key;
}

constexpr quint64 kKeyMultiplier = 0xC8FEA5D73716E7EBull;
constexpr int kSlotBits = 4;
constexpr int SlotOf(quint64 key) { return int((key * kKeyMultiplier) >> (64 - kSlotBits)); }

constexpr int TextLength(const char *text)
{
    int n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

struct KindSlots
{
    quint64 key[1 << kSlotBits];
    int length[1 << kSlotBits];  // 0: an empty slot, which no text matches
    const RegisterKind *kind[1 << kSlotBits];
    bool oneKindPerSlot = true;
    constexpr KindSlots() : key(), length(), kind()
    {
        for (int i = 0; i < kKindCount; ++i) {
            const int s = SlotOf(TextKey(kKinds[i].text));
            oneKindPerSlot = oneKindPerSlot && length[s] == 0;
            key[s] = TextKey(kKinds[i].text);
            length[s] = TextLength(kKinds[i].text);
            kind[s] = &kKinds[i];
        }
    }
};
constexpr KindSlots kKindSlots;
static_assert(kKindSlots.oneKindPerSlot, "the multiplier must give every kind a slot of its own");

}  // namespace

const RegisterKind *FindKind(const QString &text)
{
    // Exact: code units and length (a NUL inside gives a shorter text's key).
    const ushort *c = reinterpret_cast<const ushort *>(text.constData());
    const int n = text.size();
    quint64 key;
    switch (n) {
    case 1: key = c[0]; break;
    case 2: key = c[0] | quint64(c[1]) << 16; break;
    case 3: key = c[0] | quint64(c[1]) << 16 | quint64(c[2]) << 32; break;
    case 4: key = c[0] | quint64(c[1]) << 16 | quint64(c[2]) << 32 | quint64(c[3]) << 48; break;
    default: return nullptr;
    }
    const int s = SlotOf(key);
    return kKindSlots.key[s] == key && kKindSlots.length[s] == n ? kKindSlots.kind[s] : nullptr;
}

const QString &KindText(const RegisterKind &kind)
{
    static const QString texts[kKindCount] = {
        QStringLiteral("X"), QStringLiteral("Y"),  QStringLiteral("M"),  QStringLiteral("SM"),
        QStringLiteral("S"), QStringLiteral("T"),  QStringLiteral("C"),  QStringLiteral("D"),
        QStringLiteral("SD"), QStringLiteral("TV"), QStringLiteral("CV"), QStringLiteral("32CV"),
    };
    return texts[kind.index];
}

bool IsDBit(const QString &text) { return text == QLatin1String("D_bit"); }

const RegisterKind &DKind() { return kKinds[7]; }
