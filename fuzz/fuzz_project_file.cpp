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
//     variable, has a count of 1 or more and, for a known kind, as many
//     registers as its values take;
//   - checkAddress accepts a variable exactly when it gives no message, and
//     then its registers lie inside the kind and its first one is the
//     driver's number for its address;
//   - a value shown in plain text parses back to the same bytes, and one
//     parsed from text takes the type's bytes and shows as what it parsed.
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

// A value of the variable's type: shown in plain text it parses back to the
// same bytes (floats that are numbers at all); parsed from text it takes the
// type's bytes and shows as the same value.
void CheckValues(const Address &a, Reader &in)
{
    const KindInfo &kind = *a.info;
    const int width = bytesPerValue(kind, a.format);
    const QByteArray bytes = in.bytes(size_t(width)).leftJustified(width, '\0');
    const Value v = decodeValue(kind, a.format, bytes, 0);
    const QString shown = valueText(kind, a.format, v, ValueStyle::Plain);
    FUZZ_CHECK(!valueJson(kind, a.format, v).isEmpty(), "no JSON for %s", qPrintable(shown));
    const bool number = v.kind != Value::Float || std::isfinite(v.real);
    // A bit's byte shows as itself; only 0 and 1 are bit values to write.
    const bool writable = !kind.isBit() || quint8(bytes.at(0)) <= 1;
    if (number && writable) {
        QByteArray back;
        QString error;
        FUZZ_CHECK(appendTypedValue(kind, a.format, shown, &back, &error), "%s %s shown as '%s' does not parse: %s",
                   qPrintable(a.text), bytes.toHex().constData(), qPrintable(shown), qPrintable(error));
        FUZZ_CHECK(back == bytes, "%s %s shown as '%s' parses to %s", qPrintable(a.text), bytes.toHex().constData(),
                   qPrintable(shown), back.toHex().constData());
    }

    const QString typed = QString::fromUtf8(in.bytes(in.u8() % 24));
    QByteArray parsed;
    QString error;
    if (!appendTypedValue(kind, a.format, typed, &parsed, &error)) {
        FUZZ_CHECK(!error.isEmpty(), "'%s' refused without a reason", qPrintable(typed));
        return;
    }
    FUZZ_CHECK(parsed.size() == width, "'%s' took %d bytes, not %d", qPrintable(typed), int(parsed.size()), width);
    const QString again = valueText(kind, a.format, decodeValue(kind, a.format, parsed, 0), ValueStyle::Plain);
    QByteArray reparsed;
    FUZZ_CHECK(appendTypedValue(kind, a.format, again, &reparsed, &error) && reparsed == parsed,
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
                       again.format.highWordFirst == a.format.highWordFirst,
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
        FUZZ_CHECK(Driver().AddrStringToInt(a.kind, a.registerName(0).mid(a.kind.size())) == a.start,
                   "'%s' named %s", qPrintable(a.text), qPrintable(a.registerName(0)));
        CheckValues(a, in);
    }
    return 0;
}
