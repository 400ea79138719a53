// SPDX-License-Identifier: MIT
// Writes of every form on a bad line (the built-in virtual PLC's faults on
// chosen transactions): a bit of a word (read, changed, written back), a
// 64-bit value and strings over several registers, taken without an
// acknowledgement (noack), answered later than every retry waits (delay),
// or acknowledged alike with a copy of the acknowledgement coming 40 ms
// later (duplicate). A write is said confirmed only when its own frame was
// acknowledged; else its outcome is unknown and a read says what the PLC
// holds. A bit is never written into a word its read did not bring. And a
// scan on a line of copies and late answers finds no station that is not
// there.
#include "HostRun.h"

#include <QRegularExpression>

namespace {

using e2e::args;
using e2e::said;

struct Case
{
    const char *what;
    std::vector<const char *> args;
    std::vector<const char *> said;     // lines (or their starts) the output holds
    std::vector<const char *> notSaid;  // words it never holds
    int exitCode;
};

void runCases(const std::vector<Case> &cases, bool errToo)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList a;
        for (const char *s : c.args)
            a << QString::fromUtf8(s);
        const e2e::Run r = e2e::host(a);
        const QString text = errToo ? r.out + r.err : r.out;
        EXPECT_EQ(r.exitCode, c.exitCode) << said(r);
        for (const char *s : c.said)
            EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << said(r);
        for (const char *s : c.notSaid)
            EXPECT_FALSE(text.contains(QString::fromUtf8(s))) << s << "\n" << said(r);
    }
}

TEST(BadLineWrites, EachFormIsConfirmedOnlyByItsOwnAcknowledgement)
{
    // The write command: transaction 1 is a bit's read or the first write.
    const std::vector<Case> cases = {
        {"a bit's word taken without a word",
         {"write", "D0.5=1", "--vplc-set", "D0=0x1100", "--vplc-fault-at", "2:noack", "--retries", "0"},
         {"write D0.5 = 1 (D0 = 0x1120): outcome unknown, sent without an acknowledgement of its own",
          "read back D0.5 = 1: the PLC holds the value written"},
         {"confirmed"}, 1},
        {"a bit's word answered past every retry",
         {"write", "D0.5=1", "--vplc-set", "D0=0x1100", "--vplc-fault-at", "2:delay:1500", "--timeout", "200",
          "--retries", "1"},
         {"write D0.5 = 1 (D0 = 0x1120): outcome unknown"},
         {"confirmed"}, 1},
        {"a bit's read answered past every retry, what comes meanwhile dropped",
         {"write", "D0.5=1", "--vplc-set", "D0=0x1100", "--vplc-fault-at", "1:delay:1500", "--timeout", "200",
          "--retries", "1", "--vplc-drop-while-busy"},
         {"write D0.5 = 1: not sent, D0 could not be read first"},
         {"confirmed", "(D0 = ", "read back"}, 1},
        {"a bit's read copied: the word is its own read's",
         {"write", "D0.5=1", "--vplc-set", "D0=0x1100", "--vplc-fault-at", "1:duplicate",
          "--vplc-duplicate-gap-ms", "40"},
         {"write D0.5 = 1 (D0 = 0x1120): confirmed by the PLC", "read back D0.5 = 1: same"},
         {"unknown"}, 0},
        {"a 64-bit value taken without a word",
         {"write", "D10:u64=0x0102030405060708", "--vplc-fault-at", "1:noack", "--retries", "0"},
         {"write D10 = 72623859790382856: outcome unknown, sent without an acknowledgement of its own",
          "read back D10 = 72623859790382856: the PLC holds the value written"},
         {"confirmed"}, 1},
        {"a string answered past every retry",
         {"write", "D60:str7=PUMP", "--vplc-fault-at", "1:delay:1500", "--timeout", "200", "--retries", "0"},
         {"write D60 = \"PUMP\": outcome unknown, sent without an acknowledgement of its own"},
         {"confirmed"}, 1},
        {"two 64-bit values, the first's acknowledgement copied during the second's wait",
         {"write", "D10:u64=1", "D20:u64=2", "--vplc-fault-at", "1:duplicate", "--vplc-duplicate-gap-ms", "40"},
         {"write D20 = 2: outcome unknown, its acknowledgement may have been another frame's",
          "read back D20 = 2: the PLC holds the value written"},
         {"write D20 = 2: confirmed"}, 1},
        {"two strings, the second's acknowledgement copied",
         {"write", "D60:str7=PUMP", "D70:str4=AB", "--vplc-fault-at", "2:duplicate", "--vplc-duplicate-gap-ms",
          "40"},
         {"write D70 = \"AB\": outcome unknown, its acknowledgement may have been another frame's",
          "read back D70 = \"AB\": the PLC holds the value written"},
         {"write D70 = \"AB\": confirmed"}, 1},
    };
    runCases(cases, false);
}

// A watch's writes: two in a row, whose acknowledgements are alike (one
// station, one command). A copy of an acknowledgement seen after the second
// write's notice withdraws its acknowledgement (it may have been the first
// one's copy): the watch says so, and never "confirmed" first. Transaction 1
// is the first pass's read, 2 and 3 the writes.
TEST(BadLineWrites, AWatchCallsAWriteConfirmedOnlyOnceNoCopyCanWithdrawIt)
{
    const std::vector<Case> cases = {
        {"the first write's acknowledgement copied",
         {"watch", "D0", "--write", "D200=5", "--write", "D201=6", "--passes", "5", "--format", "jsonl",
          "--vplc-fault-at", "2:duplicate", "--vplc-duplicate-gap-ms", "40"},
         {"write D200 = 5 (0x0005): confirmed by the PLC",
          "write D201 = 6 (0x0006): outcome unknown, its acknowledgement may have been another frame's"},
         {"write D201 = 6 (0x0006): confirmed"}, 1},
        {"the second write's acknowledgement copied",
         {"watch", "D0", "--write", "D200=5", "--write", "D201=6", "--passes", "5", "--format", "jsonl",
          "--vplc-fault-at", "3:duplicate", "--vplc-duplicate-gap-ms", "40"},
         {"write D201 = 6 (0x0006): outcome unknown, its acknowledgement may have been another frame's"},
         {"write D201 = 6 (0x0006): confirmed"}, 1},
        {"the second write taken without a word",
         {"watch", "D0", "--write", "D200=5", "--write", "D201=6", "--passes", "5", "--format", "jsonl",
          "--vplc-fault-at", "3:noack", "--retries", "0"},
         {"write D200 = 5 (0x0005): confirmed by the PLC",
          "write D201 = 6 (0x0006): outcome unknown, sent without an acknowledgement of its own",
          "read back D201 = 6 (0x0006): the PLC holds the value written"},
         {"write D201 = 6 (0x0006): confirmed"}, 1},
        {"a clean line: both confirmed",
         {"watch", "D0", "--write", "D200=5", "--write", "D201=6", "--passes", "8", "--format", "jsonl"},
         {"write D200 = 5 (0x0005): confirmed by the PLC", "write D201 = 6 (0x0006): confirmed by the PLC"},
         {"unknown"}, 0},
    };
    runCases(cases, true);
}

}  // namespace

namespace {

// The stations a scan's last line says it found: "found 2 stations: 2, 4 at
// 9600 8N1", "found 4 stations: 2-5 at ...".
QList<int> stationsFound(const QString &out)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("found \\d+ stations?: ([0-9, -]+) at ")).match(out);
    QList<int> found;
    for (const QString &part : m.captured(1).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        for (int n = ends.first().toInt(); n <= ends.last().toInt(); ++n)
            found << n;
    }
    return found;
}

// A scan on a line whose answers are all copied (soon, later, or so late
// that the copy comes while the next station is probed), or whose one
// station answers late: an answer another station's probe heard is never
// taken as that station's.
TEST(BadLineScan, AnotherStationsCopyOrLateAnswerFindsNoStation)
{
    struct ScanCase
    {
        const char *what;
        std::vector<const char *> args;
        QList<int> there;
        QList<int> found;  // found whatever the copies: the first probed
    };
    const std::vector<ScanCase> cases = {
        {"copies at once", {"--vplc-stations", "2,4", "--vplc-faults", "duplicate", "--vplc-fault-rate", "1",
                            "--vplc-duplicate-gap-ms", "5"}, {2, 4}, {2}},
        {"copies 60 ms later", {"--vplc-stations", "2,4", "--vplc-faults", "duplicate", "--vplc-fault-rate", "1",
                                "--vplc-duplicate-gap-ms", "60"}, {2, 4}, {2}},
        {"copies 150 ms later", {"--vplc-stations", "2,4", "--vplc-faults", "duplicate", "--vplc-fault-rate", "1",
                                 "--vplc-duplicate-gap-ms", "150"}, {2, 4}, {2}},
        {"station 2 late", {"--vplc-stations", "2", "--vplc-fault-at", "1:delay:150"}, {2}, {}},
        {"station 2 late, station 3 there", {"--vplc-stations", "2,3", "--vplc-fault-at", "2:1:delay:150"}, {2, 3}, {}},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList a = args({"scan", "--stations", "1-5"});
        for (const char *s : c.args)
            a << QString::fromUtf8(s);
        const e2e::Run r = e2e::host(a);
        ASSERT_FALSE(r.crashed) << said(r);
        const QList<int> found = stationsFound(r.out);
        for (int n : found)
            EXPECT_TRUE(c.there.contains(n)) << "station " << n << " found\n" << said(r);
        for (int n : c.found)
            EXPECT_TRUE(found.contains(n)) << "station " << n << " not found\n" << said(r);
    }
}

}  // namespace
