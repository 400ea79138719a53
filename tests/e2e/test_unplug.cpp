// SPDX-License-Identifier: MIT
// A watch across an adapter pulled out and put back: the virtual PLC behind
// a link, as /dev/serial/by-id/... leads to a USB adapter, its pty closed and
// a new one made behind the same link, as a re-plugged adapter gets a new
// device. The watch says the line is lost, marks the values stale, opens the
// link again and goes on, and its records mark the gap.
#include "HostRun.h"

#include "PtyServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace {

using e2e::args;
using e2e::said;

constexpr quint16 DBase = 0x1C00;

// The CSV rows of a watch of D0 as (pass, value, quality, time).
struct Row { int pass; QString value, quality, time; };
QList<Row> rows(const QString &out)
{
    QList<Row> list;
    static const QRegularExpression re(QStringLiteral("(?m)^([0-9T:.+Z-]+),[0-9.]+,(\\d+),([^,]*),([^,\\n]*),"));
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        list.append({m.captured(2).toInt(), m.captured(3), m.captured(4), m.captured(1)});
    }
    return list;
}

TEST(Unplug, AWatchWaitsForTheAdapterOpensItsLinkAgainAndMarksTheGap)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-adapter"));
    PtyServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.makeLink(link, &error)) << error.toStdString();
    server.withPlc([](VirtualPlc &plc) { plc.setWord(DBase, 11); });

    e2e::Host h(args({"watch", "D0", "--period", "100", "--duration", "5", "--format", "csv", "--device"}) << link);
    h.start();
    ASSERT_TRUE(h.waitForOutput(QStringLiteral(",3,11,fresh,")));
    ASSERT_TRUE(server.unplug(&error)) << error.toStdString();
    // While it is out the PLC goes on: the value after the gap is new.
    server.withPlc([](VirtualPlc &plc) { plc.setWord(DBase, 22); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(server.plug(&error)) << error.toStdString();
    const e2e::Run r = h.finish(20000);
    server.stop();

    ASSERT_FALSE(r.crashed) << said(r);
    // Back and fresh at the end: the watch ends as any other.
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("line lost: %1 hung up").arg(link))) << said(r);
    EXPECT_TRUE(r.err.contains(QRegularExpression(
        QStringLiteral("line back after \\d+\\.\\d s \\(\\d+ tries\\): %1 open again").arg(QRegularExpression::escape(link)))))
        << said(r);

    const QList<Row> list = rows(r.out);
    int lost = -1, back = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].quality.startsWith(QStringLiteral("line lost: ")) && lost < 0)
            lost = i;
        if (list[i].quality.startsWith(QStringLiteral("line lost from ")) && back < 0)
            back = i;
    }
    ASSERT_GE(lost, 1) << said(r);
    ASSERT_EQ(back, lost + 1) << "no records between the loss and the return: " << said(r);
    // The gap record names its two ends, which are the records' own times.
    const QRegularExpression gap(QStringLiteral("^line lost from (\\S+) to (\\S+): "));
    const QRegularExpressionMatch m = gap.match(list[back].quality);
    ASSERT_TRUE(m.hasMatch()) << list[back].quality.toStdString();
    const QDateTime from = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
    const QDateTime to = QDateTime::fromString(m.captured(2), Qt::ISODateWithMs);
    ASSERT_TRUE(from.isValid() && to.isValid()) << list[back].quality.toStdString();
    EXPECT_GE(from.msecsTo(to), 1100);
    EXPECT_LT(from.msecsTo(to), 4000);
    EXPECT_LE(qAbs(from.msecsTo(QDateTime::fromString(list[lost].time, Qt::ISODateWithMs))), 100);
    // Before the gap the old value fresh; after it the new one, fresh, and
    // the passes go on counting.
    EXPECT_EQ(list[lost - 1].value, QStringLiteral("11"));
    EXPECT_EQ(list[lost - 1].quality, QStringLiteral("fresh"));
    ASSERT_GT(list.size(), back + 2) << said(r);
    EXPECT_EQ(list[back + 1].value, QStringLiteral("22"));
    EXPECT_EQ(list[back + 1].quality, QStringLiteral("fresh"));
    EXPECT_GT(list.last().pass, list[back].pass);
    for (int i = back + 1; i < list.size(); ++i)
        EXPECT_EQ(list[i].quality, QStringLiteral("fresh")) << i;
}

// The built-in virtual PLC pulled out by its plan: its new pty has a new
// path, which the watch opens; the table says the value is stale meanwhile.
TEST(Unplug, TheBuiltInVirtualPlcUnpluggedByPlan)
{
    const e2e::Run r = e2e::host(args({"watch", "D0", "--vplc-set", "D0=5", "--vplc-unplug-at", "0.6:0.8", "--period",
                                       "100", "--duration", "3"}));
    ASSERT_FALSE(r.crashed) << said(r);
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral("D0 = 5 (0x0005)   [stale: the line was lost]"))) << said(r);
    EXPECT_TRUE(r.out.contains(QRegularExpression(QStringLiteral("line back after \\d+\\.\\d s \\(\\d+ tries\\): /dev/pts/\\d+ open again")))) << said(r);
    EXPECT_EQ(e2e::lastTable(r.out).value(QStringLiteral("D0")), QStringLiteral("5 (0x0005)")) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("unplugs 1 plugs 1"))) << said(r);
}

}  // namespace
