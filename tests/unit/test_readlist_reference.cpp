// SPDX-License-Identifier: MIT
// The read-list rebuild sorts light pieces with a radix sort; this checks it
// against the plain form of the rules (a copy of every piece in a list per
// kind, a stable sort by startAddr, then the merges) on random input.
#include "DriverFixture.h"
#include "lists/ListLimits.h"

#include <algorithm>
#include <random>

namespace {

// Rounds down to a multiple of 8 for negative bit numbers too: -3 gives (-3 - 7) / 8 = -1, so -8,
// where a plain n / 8 would give 0 and start the block past the bit.
qint64 RefByteStart(qint64 n) { return (n >= 0 ? n / 8 : (n - 7) / 8) * 8; }

// Expects pieces sorted by startAddr with counts in bits, and appends blocks whose startAddr is a
// byte boundary and whose count is in bytes. The open block is out.last(), covering n bytes from
// bit b.
void RefMergeBits(const QList<RW_VAR> &pieces, qint64 limitBits, QList<RW_VAR> &out)
{
    qint64 b = 0, n = 0;
    // out may already end with another kind's block; this flag keeps the first piece from merging
    // into it.
    bool open = false;
    for (const RW_VAR &p : pieces) {
        const qint64 end = qint64(p.startAddr) + p.count;
        if (open) {
            if (p.startAddr < b + 8 * n && end <= b + 8 * n)
                continue;
            // Only the total span is tested, so gaps are read along. With b = 0, n = 1 and a limit
            // of 64, a piece of 5 bits at 20 ends at 25 and makes n = 4.
            if (end - b <= limitBits) {
                n = (end - b + 7) / 8;
                out.last().count = qint32(n);
                continue;
            }
        }
        b = RefByteStart(p.startAddr);
        // Bits 13 to 17 give b = 8 and n = (5 + 5 + 7) / 8 = 2. The limit is not applied to a
        // block's first piece.
        n = (p.startAddr - b + p.count + 7) / 8;
        out.append(p);
        out.last().startAddr = qint32(b);
        out.last().count = qint32(n);
        open = true;
    }
}

// Here b and n count units, while startAddr stays a register number. With perRegister 2, register
// 3 with count 2 covers units 6 and 7, and register 4 continues at 8.
void RefMergeWords(const QList<RW_VAR> &pieces, qint64 limit, qint64 perRegister, QList<RW_VAR> &out)
{
    qint64 b = 0, n = 0;
    bool open = false;
    for (const RW_VAR &p : pieces) {
        // Widened before multiplying, since doubling a startAddr near INT_MAX overflows 32 bits.
        const qint64 start = qint64(p.startAddr) * perRegister;
        const qint64 end = start + p.count;
        if (open) {
            if (start < b + n && end <= b + n)
                continue;
            if (end - b <= limit) {
                n = end - b;
                out.last().count = qint32(n);
                continue;
            }
        }
        b = start;
        n = p.count;
        out.append(p);
        open = true;
    }
}

QList<RW_VAR> Reference(const QList<Keyboard> &keys, const COM_INFO &ci)
{
    RW_VAR templ;
    templ.reqType = 0;
    templ.reqId = -1;
    templ.rwFlag = 0;
    templ.comParam1 = ci.devParam1;
    templ.comParam2 = ci.devParam2;
    templ.userData = templ.userData2 = templ.bitOffset = templ.bitCount = 0;
    QList<RW_VAR> staging[kKindCount];
    PieceLimit limits[kKindCount];
    for (int i = 0; i < kKindCount; ++i)
        limits[i] = LimitFor(KindTable()[i], ci.maxUnits, 8);
    for (const Keyboard &k : keys) {
        const RegisterKind *kind = FindKind(k.regType);
        if (!kind || k.count < 0)
            continue;
        templ.startAddr = k.startAddr;
        // A bit kind's count is still in bits here, hence the cap times 8.
        templ.count = qMin(k.count, kMaxAccessUnits * (kind->isBit() ? 8 : 1));
        templ.station = ci.station;
        templ.regType = k.regType;
        templ.regText = k.addrText;
        WhetherGroup(templ.count, limits[kind->index], templ, staging[kind->index]);
    }
    QList<RW_VAR> out;
    for (int i = 0; i < kKindCount; ++i) {
        // Stability matters: of pieces with equal startAddr, the one from the earlier key opens
        // the block and gives it its regText.
        std::stable_sort(staging[i].begin(), staging[i].end(),
                         [](const RW_VAR &a, const RW_VAR &b) { return a.startAddr < b.startAddr; });
        if (KindTable()[i].isBit())
            RefMergeBits(staging[i], limits[i].units, out);
        else
            RefMergeWords(staging[i], limits[i].units, KindTable()[i].unit == Unit::Word32 ? 2 : 1, out);
    }
    return out;
}

class ReadListReference : public DriverTest
{
};

}  // namespace

TEST_F(ReadListReference, RadixBuiltListEqualsThePlainRules)
{
    const char *kinds[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV", "D_bit", "Q"};
    // The fixed seed lets a failing round be repeated.
    std::mt19937 rng(20261222);
    for (int round = 0; round < 60; ++round) {
        info.maxUnits = 1 + int(rng() % 40);
        info.station = int(rng() % 5);
        info.devParam1 = int(rng() % 100);
        info.devParam2 = -int(rng() % 100);
        const int n = 1 + int(rng() % (round < 50 ? 200 : 5000));
        QList<Keyboard> keys;
        for (int i = 0; i < n; ++i) {
            Keyboard k{};
            // The 14 must match the number of entries in kinds.
            k.regType = QString::fromLatin1(kinds[rng() % 14]);
            // A text unique to each key shows which piece opened a block, so a wrong order among
            // equal addresses is caught.
            k.addrText = QStringLiteral("T%1").arg(i);
            // The narrow spread forces duplicates and overlaps; the wide one leaves gaps.
            const int spread = round % 3 == 0 ? 40 : 9000;
            k.startAddr = int(rng() % unsigned(2 * spread)) - (round % 4 == 0 ? spread : 0);
            k.count = int(rng() % (round % 5 == 0 ? 700 : 20)) - (rng() % 50 == 0 ? 3 : 0);
            // Addresses at both ends of int make sums and byte rounding fail if done in 32 bits.
            if (rng() % 200 == 0)
                k.startAddr = rng() % 2 ? INT_MAX - int(rng() % 100) : INT_MIN + int(rng() % 100);
            keys.append(k);
        }
        const QList<RW_VAR> want = Reference(keys, info);
        ASSERT_EQ(ReCreatReadVarList(&keys), want.size()) << "round " << round;
        const QList<RW_VAR> &got = PLC_driver.readList;
        ASSERT_EQ(got.size(), want.size());
        for (int i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << " block " << i);
            const RW_VAR &a = got.at(i), &b = want.at(i);
            ASSERT_EQ(a.regType, b.regType);
            ASSERT_EQ(a.regText, b.regText);
            ASSERT_EQ(a.startAddr, b.startAddr);
            ASSERT_EQ(a.count, b.count);
            ASSERT_EQ(a.station, b.station);
            ASSERT_EQ(a.comParam1, b.comParam1);
            ASSERT_EQ(a.comParam2, b.comParam2);
            ASSERT_EQ(a.reqType, 0);
            ASSERT_EQ(a.reqId, -1);
            ASSERT_EQ(a.rwFlag, 0);
            ASSERT_EQ(a.bitOffset, 0);
            ASSERT_EQ(a.bitCount, 0);
            ASSERT_TRUE(a.data.isEmpty());
        }
    }
}
