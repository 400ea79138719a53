// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "FrameLayout.h"
#include "Session.h"
#include "StationList.h"
#include "VirtualPlc.h"

#include <cstdio>

namespace {

// One frame of the rebuilt read list, as ComCommunication gave it.
struct PlannedFrame
{
    // These are copies, because the driver's record is good only until DataCom is called.
    RW_VAR var;
    QByteArray frame;
    int replyLen = 0;
};

// Frames stay in the order the driver gave them and there is at least one, since the report takes
// the block's range from the first and the last.
struct Block
{
    QList<PlannedFrame> frames;
};

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
}

// Registers [first, last] covered by a frame of the read list.
QPair<int, int> span(const KindInfo &kind, const RW_VAR &v)
{
    // For bits, count is in bytes: start 16 and count 2 cover 16 to 31. For registers it is in
    // units: start 100, count 4 and 2 units per register cover 100 to 101.
    if (kind.isBit())
        return {v.startAddr, v.startAddr + 8 * v.count - 1};
    return {v.startAddr, v.startAddr + v.count / kind.unitsPerRegister() - 1};
}

QString rangeText(const Address &named, int first, int last, const char *unit)
{
    Address a = named;
    a.start = first;
    const int n = last - first + 1;
    QString text = a.registerName(0);
    if (n > 1)
        text += QStringLiteral(" to %1").arg(a.registerName(n - 1));
    return text + QStringLiteral(" (%1 %2%3)").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

int runPlan(const HostOptions &options)
{
    Session s(options);
    QList<Address> list;
    int rc = s.loadDriverAndVariables(&list);
    if (rc != exitcode::Ok)
        return rc;

    const int blockCount = s.registerCyclic(list);

    // One pass without a line: every block's frames, in polling order, each
    // answered by a virtual PLC of the frame's station so that the driver
    // goes on to the next.
    VirtualPlc plc(quint8(options.station));
    QList<Block> blocks;
    Block current;
    const int frameLimit = blockCount * 1024;
    for (int n = 0; blocks.size() < blockCount && n < frameLimit; ++n) {
        const Protocol *p = s.driver.ComCommunication();
        if (!p)
            break;
        current.frames.append({p->var, p->frame, p->replyLen});
        plc.setStation(quint8(p->var.station));
        QByteArray reply = plc.answer(p->frame);
        if (s.driver.DataCom(&reply) != 1) {
            complain(QStringLiteral("the driver refused a well-formed reply while planning"));
            return exitcode::Failed;
        }
        if (s.info.frameDone >= s.info.frameTotal) {
            blocks.append(current);
            current = Block();
        }
    }

    const int bits = lineBitsPerByte(options.line);
    const int baud = options.line.baud;
    int totalFrames = 0;
    quint64 totalBytes = 0;
    int totalGaps = 0;
    for (int b = 0; b < blocks.size(); ++b) {
        const Block &block = blocks.at(b);
        const RW_VAR &head = block.frames.first().var;
        const KindInfo *kind = findKind(head.regType);
        if (!kind)
            continue;
        Address named;
        named.kind = head.regType;
        named.info = kind;
        named.station = head.station;
        named.stationGiven = s.severalStations();
        const int first = span(*kind, head).first;
        const int last = span(*kind, block.frames.last().var).second;
        const char *unit = kind->isBit() ? "bit" : "register";
        say(QStringLiteral("block %1: %2, %3 frame%4").arg(b + 1).arg(rangeText(named, first, last, unit))
                .arg(block.frames.size()).arg(block.frames.size() == 1 ? QString() : QStringLiteral("s")));
        for (const PlannedFrame &f : block.frames) {
            const int lineBytes = f.frame.size() + f.replyLen;
            totalBytes += quint64(lineBytes);
            ++totalFrames;
            say(QStringLiteral("  frame %1  byte address %2, byte count %3; request %4 + reply %5 bytes = %6 ms")
                    .arg(describeBytes(f.frame),
                         QString::fromLatin1(f.frame.mid(plcframe::AddressPos, plcframe::AddressDigits)))
                    .arg(f.frame.mid(plcframe::CountPos, plcframe::CountDigits).toInt(nullptr, 16)).arg(f.frame.size()).arg(f.replyLen)
                    .arg(1000.0 * lineBytes * bits / baud, 0, 'f', 1));
        }
        // Which registers of the block a variable asked for.
        QVector<bool> wanted(last - first + 1, false);
        QStringList names;
        for (const Address &a : list) {
            if (a.kind != head.regType || a.station != head.station || a.start > last || a.start + a.count - 1 < first)
                continue;
            const QString text = stationLabel(a, s.severalStations());
            names << (a.name.isEmpty() ? text : QStringLiteral("%1 %2").arg(a.name, text));
            for (int r = qMax(a.start, first); r <= qMin(a.start + a.count - 1, last); ++r)
                wanted[r - first] = true;
        }
        say(QStringLiteral("  variables: %1").arg(names.join(QStringLiteral(", "))));
        QStringList gaps;
        int gapCount = 0;
        for (int r = 0; r < wanted.size(); ++r) {
            if (wanted.at(r))
                continue;
            int end = r;
            while (end + 1 < wanted.size() && !wanted.at(end + 1))
                ++end;
            gaps << rangeText(named, first + r, first + end, unit);
            gapCount += end - r + 1;
            r = end;
        }
        totalGaps += gapCount;
        say(QStringLiteral("  read along: %1").arg(gaps.isEmpty() ? QStringLiteral("nothing") : gaps.join(QStringLiteral(", "))));
    }
    say(QStringLiteral("plan: %1 variables in %2 blocks, %3 frames, %4 registers or bits read along; "
                       "one pass puts %5 bytes on the line: %6 ms at %7 baud, %8 bits a byte")
            .arg(list.size()).arg(blocks.size()).arg(totalFrames).arg(totalGaps).arg(totalBytes)
            .arg(1000.0 * totalBytes * bits / baud, 0, 'f', 1).arg(baud).arg(bits));
    std::fflush(stdout);
    return blocks.size() == blockCount ? exitcode::Ok : exitcode::Failed;
}
