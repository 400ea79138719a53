// SPDX-License-Identifier: MIT
#include "Summary.h"

#include "DriverApi.h"
#include "SerialLine.h"

namespace {

// Indexed by result family; the search in resultCodeWords() runs over 0 to 7 and needs all eight
// entries.
const char *const FamilyWords[] = {
    "good reply", "bad reply data", "no reply", "wrong reply length",
    "result family 4", "result family 5", "result family 6", "result family 7",
};

}  // namespace

quint64 PollStats::abandonedTotal() const
{
    // The loop variable takes the map's values, which are the counts, not its keys, the codes.
    quint64 n = 0;
    for (quint64 c : abandoned)
        n += c;
    return n;
}

// Inverts GetDriverReturnValue by trying up to 96 pairs; the first match wins. A code that class 0
// does not give, such as a one-shot read's 42, is found under a later class and named with it.
QString resultCodeWords(DriverApi &driver, int code)
{
    // Request class 0 first: it gives the bare code of each family.
    for (int reqType = 0; reqType <= 11; ++reqType) {
        for (int family = 0; family < 8; ++family) {
            if (driver.GetDriverReturnValue(reqType, family) != code)
                continue;
            const QString words = QLatin1String(FamilyWords[family]);
            return reqType == 0 ? words : QStringLiteral("%1 (request class %2)").arg(words).arg(reqType);
        }
    }
    return QStringLiteral("unknown result");
}

QString failureWords(DriverApi &driver, int code, bool nak)
{
    QString words = QStringLiteral("code %1, %2").arg(code).arg(resultCodeWords(driver, code));
    if (nak)
        words += QStringLiteral("; the PLC refused the frame (NAK)");
    return words;
}

double lineBusyPercent(const PollStats &stats, const SerialLine &line)
{
    const LineCounters &c = line.counters();
    const double seconds = stats.elapsedNs / 1e9;
    if (seconds <= 0)
        return 0;
    return 100.0 * double(c.bytesSent + c.bytesReceived) * line.bitsPerByte() / line.settings().baud / seconds;
}

QString summaryText(DriverApi &driver, const PollStats &stats, const SerialLine &line)
{
    const LineCounters &c = line.counters();
    const zentor::LineDiscipline::Counters &d = line.discipline().counters();
    const double seconds = stats.elapsedNs / 1e9;
    const quint64 bytes = c.bytesSent + c.bytesReceived;
    const int bits = line.bitsPerByte();
    const int baud = line.settings().baud;
    QString text = QStringLiteral("summary: %1 frames sent, %2 good replies, %3 retries, %4 abandoned")
                       .arg(stats.framesSent).arg(stats.goodReplies).arg(stats.retries)
                       .arg(stats.abandonedTotal());
    if (seconds > 0) {
        text += QStringLiteral(" in %1 s: %2 frames/s; line %3 % busy")
                    .arg(seconds, 0, 'f', 2)
                    .arg(stats.framesSent / seconds, 0, 'f', 1)
                    .arg(lineBusyPercent(stats, line), 0, 'f', 1);
    }
    text += QStringLiteral(" (%1 bytes sent, %2 received, %3 bits each at %4 baud)")
                .arg(c.bytesSent).arg(c.bytesReceived).arg(bits).arg(baud);
    if (seconds > 0 && double(bytes) * bits / baud > seconds)
        text += QStringLiteral("; more than the baud rate carries: this line is no real serial line");
    for (auto it = stats.abandoned.cbegin(); it != stats.abandoned.cend(); ++it) {
        text += QStringLiteral("\nabandoned: %1 x code %2, %3")
                    .arg(it.value()).arg(it.key()).arg(resultCodeWords(driver, it.key()));
    }
    if (d.naks)
        text += QStringLiteral("\nrefused by the PLC (NAK): %1 frames").arg(d.naks);
    if (d.refused)
        text += QStringLiteral("\nanswers refused here (broken, or data that is not hexadecimal): %1").arg(d.refused);
    if (d.echoBytes || d.noiseBytes) {
        text += QStringLiteral("\ndropped before replies: %1 echo bytes of the requests, %2 noise bytes")
                    .arg(d.echoBytes).arg(d.noiseBytes);
    }
    if (d.lateAnswers || d.surplus || d.ambiguous || d.probes || stats.framesNotSent || stats.withdrawn) {
        text += QStringLiteral("\nline discipline: %1 late answers dropped (the latest %2 ms after its frame), "
                               "%3 answers nobody was owed, %4 of no certain frame; %5 probes, %6 frames kept back "
                               "while out of step, %7 accepted answers withdrawn")
                    .arg(d.lateAnswers).arg(d.latestNs / 1000000).arg(d.surplus).arg(d.ambiguous).arg(d.probes)
                    .arg(stats.framesNotSent).arg(stats.withdrawn);
    }
    if (line.discipline().headerChecked())
        text += QStringLiteral("\nanswers checked for their station and command");
    return text;
}
