// Kind and address texts, spans, languages and address types into the
// address services: AddrStringToInt, CheckAddrCorrect and AddrMutilCopy.
//
// These touch no driver state, so no reset is needed; what is checked is
// what the screen editor relies on:
//   - an address that CheckAddrCorrect accepts (empty message in Chinese or
//     English) was written back as a number that, with the span, lies in the
//     kind's range, and equals what AddrStringToInt gives for the same text;
//   - a language other than 0 and 1 never gets a message;
//   - AddrMutilCopy gives as many texts as numbers, at most one per copy
//     asked for, none for an unknown kind, and every text names its number
//     in the kind's notation.
#include "FuzzSupport.h"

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

    QStringList texts;
    QVector<qint32> numbers;
    // Lists that already hold entries are emptied first.
    texts << QStringLiteral("old");
    numbers << -7;
    const QString question = AddrMutilCopy(kindText, start, copies, step, texts, numbers, language);
    FUZZ_CHECK(texts.size() == numbers.size(), "%d texts, %d numbers", int(texts.size()), int(numbers.size()));
    FUZZ_CHECK(copies > 0 || texts.isEmpty(), "%d entries for %d copies", int(texts.size()), int(copies));
    FUZZ_CHECK(texts.size() <= qMax(copies, 0), "%d entries for %d copies", int(texts.size()), int(copies));
    if (language != 0 && language != 1)
        FUZZ_CHECK(question.isEmpty(), "question for language %d", int(language));
    const RegisterKind *kind = FindKind(kindText);
    if (!kind) {
        FUZZ_CHECK(texts.isEmpty() && question.isEmpty(), "a series for an unknown kind");
        return;
    }
    for (int i = 0; i < texts.size(); ++i) {
        bool ok = false;
        const qint64 v = texts.at(i).toLongLong(&ok, kind->notation);
        FUZZ_CHECK(ok && v == numbers.at(i), "entry %d: text does not name %d", i, int(numbers.at(i)));
        FUZZ_CHECK(numbers.at(i) <= kind->largestAddress(), "entry %d: %d past the last address", i,
                   int(numbers.at(i)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    while (!in.empty()) {
        if (in.flag())
            CheckAddress(in);
        else
            MultiCopy(in);
    }
    return 0;
}
