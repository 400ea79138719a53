// SPDX-License-Identifier: MIT
// Kind and address texts, spans, languages and address types into the
// address services: AddrStringToInt, CheckAddrCorrect and AddrMutilCopy; and
// request classes and families into GetDriverReturnValue.
//
// These touch no driver state, so no reset is needed; what is checked is
// what the screen editor and the host rely on:
//   - an address that CheckAddrCorrect accepts (empty message in Chinese or
//     English) was written back as a number that, with the span, lies in the
//     kind's range, and equals what AddrStringToInt gives for the same text;
//   - a language other than 0 and 1 never gets a message;
//   - AddrMutilCopy gives one entry per copy (none for an unknown kind or no
//     copies): copy i at start + i x step in addresses as users write them,
//     the kind's last address for one past it and its first for one before
//     it, each text naming its number in the kind's notation (a few texts
//     are read back, every number is checked); the question when a copy
//     passed the last address, else a message when one passed the first;
//   - GetDriverReturnValue gives the documented code of every family.
// Copies come in everyday numbers; 65,536 of them are fuzz_edges' business.
#include "AddressChecks.h"

namespace {

using fuzz::Reader;

// An address text: sometimes digits in a plausible form, sometimes any
// bytes, as Latin-1 or as UTF-8.
QString AddressText(Reader &in)
{
    const uint8_t how = in.u8();
    const QByteArray raw = in.bytes(how % 12);
    switch ((how >> 4) % 4) {
    case 0:
        return QString::number(in.i32(), (how & 0x80) ? 8 : 10);
    case 1:
        return QString::fromLatin1(raw);
    case 2:
        return QString::fromUtf8(raw);
    default: {
        // Digits with an optional sign, blank or prefix around them.
        QString s = QString::number(in.u16());
        switch (in.u8() % 6) {
        case 0:
            s.prepend(QLatin1Char('-'));
            break;
        case 1:
            s.prepend(QLatin1Char('+'));
            break;
        case 2:
            s.insert(s.size() / 2, QLatin1Char(' '));
            break;
        case 3:
            s.prepend(QLatin1String("0x"));
            break;
        case 4:
            s.prepend(QLatin1Char('0'));
            break;
        default:
            break;
        }
        return s;
    }
    }
}

void CheckAddress(Reader &in)
{
    const QString kindText = in.kind();
    const QString addr = AddressText(in);
    const qint32 span = in.number();
    const qint32 language = int8_t(in.u8()) % 4;
    const qint32 addrType = int8_t(in.u8()) % 3;

    const qint32 converted = AddrStringToInt(kindText, addr);
    const RegisterKind *kind = FindKind(kindText);

    const qint32 untouched = int32_t(0x5A5A5A5A);
    qint32 number = untouched;
    const QString message = CheckAddrCorrect(kindText, addr, &number, span, language, addrType);
    if (language != 0 && language != 1)
        FUZZ_CHECK(message.isEmpty(), "a message for language %d", int(language));
    if (message.isEmpty() && (language == 0 || language == 1)) {
        FUZZ_CHECK(kind != nullptr, "an unknown kind accepted");
        FUZZ_CHECK(number == converted, "accepted number %d, conversion %d", int(number), int(converted));
        FUZZ_CHECK(number >= 0 && qint64(number) + span <= kind->rangeLimit, "accepted %d + %d beyond %d",
                   int(number), int(span), kind->rangeLimit);
    }
    if (number != untouched)
        FUZZ_CHECK(number == converted, "written number %d, conversion %d", int(number), int(converted));
    // A null number pointer is allowed too.
    CheckAddrCorrect(kindText, addr, nullptr, span, language, addrType);
}

void MultiCopy(Reader &in)
{
    const QString kindText = in.kind();
    const qint32 start = in.number();
    const qint32 copies = in.count();
    const qint32 step = in.flag() ? in.number() : int8_t(in.u8());
    const qint32 language = int8_t(in.u8()) % 4;

    fuzz::CheckCopySeries(kindText, start, copies, step, language);
}

// The result codes as the host's manual lists them: 1 for a good reply,
// 100 for family 4, a family's first code plus the class 1 to 11 (0 for any
// other class) for families 1 to 3 and 5 to 7, and 200 for anything else.
void ReturnValue(Reader &in)
{
    const qint32 reqType = in.flag() ? in.number() : in.u8() % 13;
    const qint32 family = in.flag() ? in.number() : int8_t(in.u8()) % 10;
    const qint32 code = GetDriverReturnValue(reqType, family);
    const qint32 cls = reqType >= 1 && reqType <= 11 ? reqType : 0;
    qint32 want = 200;
    switch (family) {
    case 0: want = 1; break;
    case 1: want = 11 + cls; break;
    case 2: want = 41 + cls; break;
    case 3: want = 71 + cls; break;
    case 4: want = 100; break;
    case 5: want = 111 + cls; break;
    case 6: want = 141 + cls; break;
    case 7: want = 171 + cls; break;
    default: break;
    }
    FUZZ_CHECK(code == want, "class %d family %d gave %d, not %d", int(reqType), int(family), int(code), int(want));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    // A few dozen calls an input: longer inputs would only repeat them.
    for (int calls = 0; calls < 48 && !in.empty(); ++calls) {
        switch (in.u8() % 3) {
        case 0:
            MultiCopy(in);
            break;
        case 1:
            CheckAddress(in);
            break;
        default:
            ReturnValue(in);
            break;
        }
    }
    return 0;
}
