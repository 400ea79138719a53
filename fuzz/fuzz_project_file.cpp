// SPDX-License-Identifier: MIT
// The command-line host's project file and value parser (tools/ProjectFile,
// tools/Addresses, tools/ValueTypes) fed any text: lines of names,
// addresses, counts and value types, comments, blanks, any bytes; then each
// variable checked with the driver, and values of its type read from bytes,
// shown and parsed back, and parsed from text the input gives.
//
// The driver is the linked one; with ZENTOR_FUZZ_LIBRARY naming the shared
// library, the host's own DriverApi loads it with dlopen instead.
//
// What must hold:
//   - a file is read or refused with "file:line: reason" or "file: reason";
//     every variable read splits again from its own text to the same
//     variable (its station too), has a count of 1 or more and, for a known kind, as many
//     registers as its values take;
//   - checkAddress accepts a variable exactly when it gives no message, and
//     then its registers lie inside the kind and its first one is the
//     driver's number for its address;
//   - a value shown parses back to the same value (a string to the same
//     text; a scaled value, rounded for showing, to the type's width), and
//     one parsed from text takes the type's bytes and shows as what it
//     parsed; a bit of a word is set and cleared in its word.
#include "Addresses.h"
#include "DriverApi.h"
#include "ProjectFile.h"
#include "ValueTypes.h"

#include "FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cmath>
#include <cstdlib>

#include <unistd.h>

namespace {

using fuzz::Reader;

DriverApi &Driver()
{
    static DriverApi *api = [] {
        auto *a = new DriverApi;
        if (const char *path = std::getenv("ZENTOR_FUZZ_LIBRARY")) {
            QString error;
            if (!a->load(QString::fromLocal8Bit(path), &error)) {
                std::fprintf(stderr, "cannot load %s: %s\n", path, qPrintable(error));
                std::exit(2);
            }
            return a;
        }
        a->CheckAddrCorrect = &::CheckAddrCorrect;
        a->AddrStringToInt = &::AddrStringToInt;
        return a;
    }();
    return *api;
}

const QString &FilePath()
{
    static const QString path =
        QDir::tempPath() + QStringLiteral("/fuzz_project_file.%1.txt").arg(qint64(::getpid()));
    return path;
}

// The text a value is written back from: a string within its quotes (as
// the table shows it), anything else as plain text.
QString WrittenForm(const Address &a, const Value &v)
{
    return valueText(*a.info, a.format, v, a.format.type == ValueType::Text ? ValueStyle::Table : ValueStyle::Plain);
}

// Whether two byte arrays hold the same value: a string ends at its first
// NUL, what follows it is no part of it.
bool SameValue(const Address &a, const QByteArray &x, const QByteArray &y)
{
    if (a.format.type != ValueType::Text)
        return x == y;
    return decodeValue(*a.info, a.format, x, 0).text == decodeValue(*a.info, a.format, y, 0).text;
}

// A value of the variable's type: shown, it parses back to the same value
// (floats that are numbers at all; scaled values are rounded for showing,
// so they need only parse to the type's width); parsed from text it takes
// the type's bytes and shows as the same value. A bit of a word is written
// into its word.
void CheckValues(const Address &a, Reader &in)
{
    const KindInfo &kind = *a.info;
    const int width = bytesPerValue(kind, a.format);
    const QByteArray bytes = in.bytes(size_t(width)).leftJustified(width, '\0');
    const Value v = decodeValue(kind, a.format, bytes, 0);
    const QString shown = WrittenForm(a, v);
    FUZZ_CHECK(!valueJson(kind, a.format, v).isEmpty(), "no JSON for %s", qPrintable(shown));
    if (a.format.type == ValueType::WordBit) {
        for (int bit : {0, 1}) {
            const QByteArray word = setWordBit(kind, a.format, bytes, bit);
            FUZZ_CHECK(word.size() == width && decodeValue(kind, a.format, word, 0).unsignedValue == quint64(bit),
                       "%s in %s set to %d gives %s", qPrintable(a.text), bytes.toHex().constData(), bit,
                       word.toHex().constData());
        }
        return;
    }
    const bool number = (v.kind != Value::Float || std::isfinite(v.real)) && v.kind != Value::Invalid;
    // A bit's byte shows as itself; only 0 and 1 are bit values to write.
    const bool writable = !kind.isBit() || quint8(bytes.at(0)) <= 1;
    if (number && writable) {
        QByteArray back;
        QString error;
        const bool parsed = appendTypedValue(kind, a.format, shown, &back, &error);
        if (a.format.scaled) {
            FUZZ_CHECK(parsed ? back.size() == width : !error.isEmpty(), "%s shown as '%s' took %d bytes",
                       qPrintable(a.text), qPrintable(shown), int(back.size()));
        } else {
            FUZZ_CHECK(parsed, "%s %s shown as '%s' does not parse: %s", qPrintable(a.text),
                       bytes.toHex().constData(), qPrintable(shown), qPrintable(error));
            FUZZ_CHECK(SameValue(a, back, bytes), "%s %s shown as '%s' parses to %s", qPrintable(a.text),
                       bytes.toHex().constData(), qPrintable(shown), back.toHex().constData());
        }
    }

    const QString typed = QString::fromUtf8(in.bytes(in.u8() % 24));
    QByteArray parsed;
    QString error;
    if (!appendTypedValue(kind, a.format, typed, &parsed, &error)) {
        FUZZ_CHECK(!error.isEmpty(), "'%s' refused without a reason", qPrintable(typed));
        return;
    }
    FUZZ_CHECK(parsed.size() == width, "'%s' took %d bytes, not %d", qPrintable(typed), int(parsed.size()), width);
    if (a.format.scaled)
        return;
    const QString again = WrittenForm(a, decodeValue(kind, a.format, parsed, 0));
    QByteArray reparsed;
    FUZZ_CHECK(appendTypedValue(kind, a.format, again, &reparsed, &error) && SameValue(a, reparsed, parsed),
               "'%s' parsed, shown as '%s', does not parse back the same", qPrintable(typed), qPrintable(again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    const uint8_t how = in.u8();
    const bool highFirst = how & 1;
    const int language = (how >> 1) & 1;
    const QByteArray text = in.bytes(in.u16() % 2048);

    QFile file(FilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        std::abort();
    file.close();

    QList<Address> variables;
    QString error;
    const bool ok = readProjectFile(FilePath(), &variables, &error, highFirst);
    if (!ok) {
        FUZZ_CHECK(error.startsWith(FilePath() + QLatin1Char(':')), "a refusal without the file's name: %s",
                   qPrintable(error));
        return 0;
    }
    FUZZ_CHECK(!variables.isEmpty(), "a file read with no variables");

    for (int i = 0; i < variables.size() && i < 16; ++i) {
        Address a = variables.at(i);
        Address again;
        QString why;
        FUZZ_CHECK(splitAddress(a.text, &again, &why, highFirst), "'%s' read, but does not split again",
                   qPrintable(a.text));
        FUZZ_CHECK(again.kind == a.kind && again.digits == a.digits && again.count == a.count &&
                       again.values == a.values && again.format.type == a.format.type &&
                       again.format.highWordFirst == a.format.highWordFirst && again.station == a.station &&
                       again.format.bit == a.format.bit && again.format.length == a.format.length,
                   "'%s' splits again differently", qPrintable(a.text));
        FUZZ_CHECK(a.values >= 1 && a.count >= 1, "'%s': %d values, %d registers", qPrintable(a.text), a.values,
                   a.count);
        FUZZ_CHECK(!a.name.contains(QLatin1Char(' ')) && !a.text.contains(QLatin1Char(' ')), "blanks kept in '%s'",
                   qPrintable(a.text));
        // Registers past what an int holds are kept at INT_MAX, past every kind.
        if (const KindInfo *info = findKind(a.kind))
            FUZZ_CHECK(qint64(a.count) == qMin<qint64>(qint64(a.values) * registersPerValue(*info, a.format), INT_MAX),
                       "'%s': %d registers for %d values", qPrintable(a.text), a.count, a.values);

        QString message;
        const bool accepted = checkAddress(Driver(), &a, language, &message);
        FUZZ_CHECK(accepted == message.isEmpty(), "'%s' %s with message '%s'", qPrintable(a.text),
                   accepted ? "accepted" : "refused", qPrintable(message));
        if (!accepted)
            continue;
        FUZZ_CHECK(a.info && a.start >= 0 && qint64(a.start) + a.count - 1 <= a.info->lastRegister,
                   "'%s' accepted at %d count %d", qPrintable(a.text), a.start, a.count);
        FUZZ_CHECK(Driver().AddrStringToInt(a.kind, a.digits) == a.start, "'%s' accepted as %d", qPrintable(a.text),
                   a.start);
        Address bare = a;  // the register's name without its station
        bare.stationGiven = false;
        FUZZ_CHECK(Driver().AddrStringToInt(a.kind, bare.registerName(0).mid(a.kind.size())) == a.start,
                   "'%s' named %s", qPrintable(a.text), qPrintable(a.registerName(0)));
        CheckValues(a, in);
    }
    return 0;
}
