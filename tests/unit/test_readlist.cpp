// SPDX-License-Identifier: MIT
#include "DriverFixture.h"
#include "lists/ListLimits.h"

#include <algorithm>
#include <random>
#include <string>

namespace {

// One input record. count is in bits for bit kinds, in registers for word kinds and in 16-bit
// units for "32CV", whose start is nevertheless a register number.
struct In
{
    const char *kind;
    int start, count;
};

// One expected block. For bit kinds start stays a bit number but count is in bytes: {"M", 8, 1}
// covers bits 8 to 15. Word kinds count registers, and "32CV" counts 16-bit units.
struct Block
{
    std::string kind;
    int start, count;
    bool operator==(const Block &o) const { return kind == o.kind && start == o.start && count == o.count; }
};

// GoogleTest finds this operator through the namespace of Block and uses it to print blocks
// readably when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Block &b)
{
    return os << "(" << b.kind << ", " << b.start << ", " << b.count << ")";
}

// addrText matters only to tests that look at regText, since a block takes its text from the
// record that opened it.
Keyboard Kb(const QString &kind, int start, int count, const QString &addrText = QString())
{
    Keyboard k;
    k.flag1 = k.flag2 = k.flag3 = k.flag4 = 0;
    k.name = QStringLiteral("name");
    k.text1 = QStringLiteral("text");
    k.addrText = addrText;
    k.regType = kind;
    k.count = count;
    k.spare = 0;
    k.startAddr = start;
    return k;
}

std::vector<Block> Blocks(const QList<RW_VAR> &list)
{
    std::vector<Block> out;
    for (const RW_VAR &v : list)
        out.push_back({v.regType.toStdString(), v.startAddr, v.count});
    return out;
}

class ReadListBuild : public DriverTest
{
protected:
    // Uses whatever info holds at the time of the call, and returns the number of blocks. The
    // records die on return, so later checks rely on readList alone.
    int Build(std::initializer_list<In> records)
    {
        QList<Keyboard> k;
        for (const In &r : records)
            k.append(Kb(QString::fromLatin1(r.kind), r.start, r.count));
        return ReCreatReadVarList(&k);
    }
};

struct BuildCase
{
    const char *what;
    int maxUnits;
    std::vector<In> records;
    // In the order of readList: by kind in table order, then by start address.
    std::vector<Block> blocks;
};

}  // namespace

TEST_F(ReadListBuild, RecordsBecomeTheseBlocks)
{
    // A span is measured from the start of the block to the end of the new piece. "M" 127 with one
    // bit ends at 128, just within 16 * 8; "M" 128 ends at 129 and opens a new block. The limit
    // applies before a start is rounded down: "M" 5 with 128 bits isn't cut, yet from bit 0 it
    // needs 133 bits, hence 17 bytes. For "32CV" the start counts double: registers 0 and 7 with 2
    // units each span 7 * 2 + 2 = 16.
    const BuildCase cases[] = {
        // Bit kinds: whole bytes, limit maxUnits * 8 bits.
        {"sorted, one byte", 16, {{"M", 3, 2}, {"M", 0, 1}}, {{"M", 0, 1}}},
        {"inside the block", 16, {{"M", 0, 32}, {"M", 10, 1}}, {{"M", 0, 4}}},
        {"gap too wide", 16, {{"M", 0, 8}, {"M", 200, 1}}, {{"M", 0, 1}, {"M", 200, 1}}},
        {"off a byte boundary", 16, {{"M", 5, 128}}, {{"M", 0, 17}}},
        {"span of exactly the limit", 16, {{"M", 0, 1}, {"M", 127, 1}}, {{"M", 0, 16}}},
        {"span one past the limit", 16, {{"M", 0, 1}, {"M", 128, 1}}, {{"M", 0, 1}, {"M", 128, 1}}},
        {"new block rounds down", 16, {{"X", 0, 1}, {"X", 300, 2}}, {{"X", 0, 1}, {"X", 296, 1}}},
        {"bit cut", 16, {{"M", 0, 300}}, {{"M", 0, 16}, {"M", 128, 16}, {"M", 256, 6}}},
        {"grows piece by piece", 16, {{"C", 0, 4}, {"C", 20, 4}, {"C", 60, 1}}, {{"C", 0, 8}}},
        // Word kinds: registers, limit maxUnits registers.
        {"gap bridged", 16, {{"D", 0, 1}, {"D", 10, 1}}, {{"D", 0, 11}}},
        {"gap not bridged", 16, {{"D", 0, 1}, {"D", 20, 1}}, {{"D", 0, 1}, {"D", 20, 1}}},
        {"word span of exactly the limit", 16, {{"D", 0, 1}, {"D", 15, 1}}, {{"D", 0, 16}}},
        {"word span one past", 16, {{"D", 0, 1}, {"D", 16, 1}}, {{"D", 0, 1}, {"D", 16, 1}}},
        {"word cut stays apart", 16, {{"D", 0, 40}}, {{"D", 0, 16}, {"D", 16, 16}, {"D", 32, 8}}},
        {"word cut, multiple of the limit", 16, {{"TV", 4, 32}}, {{"TV", 4, 16}, {"TV", 20, 16}}},
        {"word piece inside", 16, {{"SD", 2, 10}, {"SD", 4, 3}}, {{"SD", 2, 10}}},
        {"overlap grows", 16, {{"CV", 2, 4}, {"CV", 4, 6}}, {{"CV", 2, 8}}},
        // Kinds end up in table order, whatever the input order.
        {"X before Y", 16, {{"Y", 10, 3}, {"X", 0, 1}}, {{"X", 0, 1}, {"Y", 8, 1}}},
        {"all kinds in table order",
         16,
         {{"32CV", 1, 2}, {"CV", 2, 1}, {"TV", 3, 1}, {"SD", 4, 1}, {"D", 5, 1}, {"C", 6, 1}, {"T", 7, 1},
          {"S", 8, 1}, {"SM", 9, 1}, {"M", 10, 1}, {"Y", 11, 1}, {"X", 12, 1}},
         {{"X", 8, 1}, {"Y", 8, 1}, {"M", 8, 1}, {"SM", 8, 1}, {"S", 8, 1}, {"T", 0, 1}, {"C", 0, 1},
          {"D", 5, 1}, {"SD", 4, 1}, {"TV", 3, 1}, {"CV", 2, 1}, {"32CV", 1, 2}}},
        {"same number, different kinds", 16, {{"D", 0, 1}, {"SD", 0, 1}}, {{"D", 0, 1}, {"SD", 0, 1}}},
        // Texts outside the twelve are dropped.
        {"unknown kind", 16, {{"Q", 0, 1}, {"D", 3, 1}}, {{"D", 3, 1}}},
        {"D_bit and lower case", 16, {{"D_bit", 5, 1}, {"d", 0, 1}, {"m", 0, 1}, {"D", 3, 1}}, {{"D", 3, 1}}},
        // Negative counts are skipped.
        {"negative count", 16, {{"D", 0, -1}, {"M", 0, -8}, {"D", 5, 1}}, {{"D", 5, 1}}},
        // "32CV": startAddr in registers, count in 16-bit units, limit in whole registers.
        {"32CV cut", 16, {{"32CV", 0, 40}}, {{"32CV", 0, 16}, {"32CV", 8, 16}, {"32CV", 16, 8}}},
        {"32CV neighbours merge", 16, {{"32CV", 0, 2}, {"32CV", 3, 2}}, {{"32CV", 0, 8}}},
        {"32CV span of the limit", 16, {{"32CV", 0, 2}, {"32CV", 7, 2}}, {{"32CV", 0, 16}}},
        {"32CV span past the limit", 16, {{"32CV", 0, 2}, {"32CV", 8, 2}}, {{"32CV", 0, 2}, {"32CV", 8, 2}}},
        {"32CV inside", 16, {{"32CV", 0, 8}, {"32CV", 2, 2}}, {{"32CV", 0, 8}}},
        {"32CV overlap grows", 16, {{"32CV", 0, 4}, {"32CV", 1, 4}}, {{"32CV", 0, 6}}},
        // Odd maxUnits: "32CV" pieces hold whole registers (4 units for 5).
        {"odd limit, 32CV", 5, {{"32CV", 0, 10}}, {{"32CV", 0, 4}, {"32CV", 2, 4}, {"32CV", 4, 2}}},
        {"odd limit, 32CV merge", 5, {{"32CV", 0, 2}, {"32CV", 1, 2}}, {{"32CV", 0, 4}}},
        {"odd limit, D", 5, {{"D", 0, 12}}, {{"D", 0, 5}, {"D", 5, 5}, {"D", 10, 2}}},
        {"odd limit, M", 5, {{"M", 0, 41}}, {{"M", 0, 5}, {"M", 40, 1}}},
        // maxUnits below 1 is taken as 1; "32CV" then takes one register.
        {"maxUnits 0, D", 0, {{"D", 0, 3}}, {{"D", 0, 1}, {"D", 1, 1}, {"D", 2, 1}}},
        {"maxUnits 0, M", 0, {{"M", 0, 16}}, {{"M", 0, 1}, {"M", 8, 1}}},
        {"maxUnits 0, 32CV", 0, {{"32CV", 0, 4}}, {{"32CV", 0, 2}, {"32CV", 1, 2}}},
        {"maxUnits -7, D", -7, {{"D", 0, 1}, {"D", 1, 1}}, {{"D", 0, 1}, {"D", 1, 1}}},
        {"maxUnits -7, M", -7, {{"M", 0, 4}, {"M", 6, 2}}, {{"M", 0, 1}}},
        {"maxUnits 1, 32CV", 1, {{"32CV", 0, 2}, {"32CV", 1, 2}}, {{"32CV", 0, 2}, {"32CV", 1, 2}}},
    };
    for (const BuildCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is read anew by each build, so the cases can share one fixture.
        info.maxUnits = c.maxUnits;
        QList<Keyboard> k;
        for (const In &r : c.records)
            k.append(Kb(QString::fromLatin1(r.kind), r.start, r.count));
        EXPECT_EQ(ReCreatReadVarList(&k), int(c.blocks.size()));
        EXPECT_EQ(Blocks(PLC_driver.readList), c.blocks);
    }
}

TEST_F(ReadListBuild, BlocksCarryTheRequestFieldsOfACyclicRead)
{
    info.station = 9;
    info.multiStation = 1;  // Keyboard has no station: COM_INFO's is used anyway
    info.devParam1 = 0x1234;
    info.devParam2 = -5;
    QList<Keyboard> k;
    // "M3" sorts before "M12" and opens the block, which then grows to bit 15, so 2 bytes. The two
    // "D" records start at the same register; only a stable sort keeps "T1" in front, and the
    // block takes that text although "T2" sets its length.
    k.append(Kb("M", 12, 3, "M12"));
    k.append(Kb("M", 3, 2, "M3"));
    k.append(Kb("D", 5, 1, "T1"));
    k.append(Kb("D", 5, 3, "T2"));
    k.append(Kb("32CV", 4, 2, "CV204"));
    ASSERT_EQ(ReCreatReadVarList(&k), 3);

    const char *regTexts[] = {"M3", "T1", "CV204"};
    const std::vector<Block> expected = {{"M", 0, 2}, {"D", 5, 3}, {"32CV", 4, 2}};
    EXPECT_EQ(Blocks(PLC_driver.readList), expected);
    for (int i = 0; i < 3; ++i) {
        const RW_VAR &b = PLC_driver.readList.at(i);
        SCOPED_TRACE(i);
        // The first piece after the stable sort gives the block its text.
        EXPECT_EQ(b.regText, QString::fromLatin1(regTexts[i]));
        EXPECT_EQ(b.reqType, 0);
        EXPECT_EQ(b.reqId, -1);
        EXPECT_EQ(b.rwFlag, 0);
        EXPECT_EQ(b.station, 9);
        EXPECT_EQ(b.comParam1, 0x1234);
        EXPECT_EQ(b.comParam2, -5);
        EXPECT_EQ(b.bitOffset, 0);
        EXPECT_EQ(b.bitCount, 0);
        EXPECT_TRUE(b.data.isEmpty());
    }
}

TEST_F(ReadListBuild, ARebuildReplacesTheListAndStartsANewPass)
{
    // "D" 0 and "D" 100 are too far apart to merge, so with "M" there are three blocks.
    Build({{"D", 0, 1}, {"D", 100, 1}, {"M", 0, 1}});
    ASSERT_EQ(PLC_driver.readList.size(), 3);
    // Values of a pass under way, so that the zeros expected after the rebuild can come only from
    // the rebuild.
    PLC_driver.readCount = 2;
    info.listDone = 1;

    EXPECT_EQ(Build({{"TV", 7, 2}}), 1);
    EXPECT_EQ(Blocks(PLC_driver.readList), (std::vector<Block>{{"TV", 7, 2}}));
    EXPECT_EQ(PLC_driver.readCount, 0);
    EXPECT_EQ(info.listDone, 0);

    // Empty input empties the list but leaves the pass where it was.
    PLC_driver.readCount = 1;
    info.listDone = 1;
    QList<Keyboard> none;
    EXPECT_EQ(ReCreatReadVarList(&none), 0);
    EXPECT_TRUE(PLC_driver.readList.isEmpty());
    EXPECT_EQ(PLC_driver.readCount, 1);
    EXPECT_EQ(info.listDone, 1);

    // Only records that give no block: the list is empty and the call says 0,
    // yet a new pass has begun.
    Build({{"D", 0, 1}});
    info.listDone = 1;
    // The reset depends on the input list having records, not on any of them being usable: "Q" is
    // unknown and -3 is negative.
    EXPECT_EQ(Build({{"Q", 0, 1}, {"D", 1, -3}}), 0);
    EXPECT_TRUE(PLC_driver.readList.isEmpty());
    EXPECT_EQ(info.listDone, 0);

    // The other lists are not touched.
    RW_VAR once = Var("D", 1, 1);
    once.reqType = 2;
    AddListOnceReadVar(&once);
    Build({{"D", 0, 1}});
    EXPECT_EQ(PLC_driver.onceReadList.size(), 1);
}

TEST_F(ReadListBuild, BeforeTheHostRecordIsKnownNothingIsBuilt)
{
    Build({{"D", 0, 1}});
    FreshDriver();
    EXPECT_EQ(Build({{"D", 0, 1}}), 0);
    EXPECT_TRUE(PLC_driver.readList.isEmpty());
    EXPECT_EQ(ReCreatReadVarList(nullptr), 0);
}

TEST_F(ReadListBuild, HugeCountsAreCappedAt65536Units)
{
    // 65536 registers in pieces of 16, none of which merge with the next.
    EXPECT_EQ(Build({{"D", 0, 0x7FFFFFFF}}), 4096);
    // The 4096 pieces are numbered from 0, so the last one starts at 4095 * 16 = 65520.
    EXPECT_EQ(Blocks({PLC_driver.readList.last()}), (std::vector<Block>{{"D", 65520, 16}}));
    // 65536 * 8 bits in pieces of 16 bytes.
    EXPECT_EQ(Build({{"M", 0, 0x7FFFFFFF}}), 4096);
    // For bit kinds the cap counts bytes: the last piece starts at byte 65520, which is bit
    // 524160.
    EXPECT_EQ(Blocks({PLC_driver.readList.last()}), (std::vector<Block>{{"M", 65520 * 8, 16}}));
}

namespace {

// The plain algorithm for the kinds with one unit per register number:
// cut, sort by neighbour swaps, merge.
std::vector<Block> ModelBuild(const std::vector<Keyboard> &records, int maxUnits)
{
    // The order must be that of the driver's kind table, because the output follows it. The first
    // seven are the bit kinds, which the tests i < 7 below rely on. "32CV" is left out because its
    // start and count use different units.
    static const char *const kinds[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV"};
    std::vector<Block> staging[11];
    for (const Keyboard &k : records) {
        const auto *at = std::find_if(std::begin(kinds), std::end(kinds),
                                      [&](const char *t) { return k.regType == QLatin1String(t); });
        // A count of 0 passes: alone, "D" then leaves a block of count 0, while "M" 5 leaves one
        // byte because its start is rounded down to 0.
        if (at == std::end(kinds) || k.count < 0)
            continue;
        const int i = int(at - std::begin(kinds));
        const int m = i < 7 ? maxUnits * 8 : maxUnits;
        if (k.count <= m) {
            // While staged, the kind member of Block holds the address text, not the kind; the
            // index i stands for the kind.
            staging[i].push_back({k.addrText.toStdString(), k.startAddr, k.count});
        } else {
            // Rounds up, so that the last piece takes the rest: 300 bits with a limit of 128 give
            // 128, 128 and 44. An exact multiple leaves a full last piece, not an empty one.
            const int n = (k.count + m - 1) / m;
            for (int p = 0; p < n; ++p)
                staging[i].push_back(
                    {k.addrText.toStdString(), k.startAddr + p * m, p == n - 1 ? k.count - (n - 1) * m : m});
        }
    }
    std::vector<Block> out;
    for (int i = 0; i < 11; ++i) {
        std::vector<Block> &q = staging[i];
        // Only a strictly smaller start is swapped, so equal starts keep their input order. With
        // <= the text of a block could come from the wrong record. As many passes as there are
        // elements are enough to sort any order.
        for (size_t pass = 0; pass < q.size(); ++pass)
            for (size_t j = 0; j + 1 < q.size(); ++j)
                if (q[j + 1].start < q[j].start)
                    std::swap(q[j], q[j + 1]);
        const bool bits = i < 7;
        const int limit = bits ? maxUnits * 8 : maxUnits;
        long b = 0, n = 0;
        for (size_t j = 0; j < q.size(); ++j) {
            const Block &p = q[j];
            const long e = long(p.start) + p.count;
            // End of the open block in the unit of start, so the byte count of a bit block is
            // turned back into bits.
            const long end = bits ? b + 8 * n : b + n;
            if (j > 0) {
                // A piece wholly inside changes nothing. This test must come before the limit
                // test, since a block rounded down to a byte boundary may be longer than the
                // limit.
                if (p.start < end && e <= end)
                    continue;
                // The sort guarantees that p.start isn't below the start of the block, so merging
                // moves only the end. A gap is read along with the rest: "D" 0 and "D" 10 with one
                // register each become 11 registers.
                const long s = e - b;
                if (s <= limit) {
                    n = bits ? (s + 7) / 8 : s;
                    out.back().count = int(n);
                    continue;
                }
            }
            // A bit block begins at the byte holding its first bit, and the bits skipped at the
            // front count towards its length: start 300 with 2 bits gives b = 296 and (4 + 2 + 7)
            // / 8 = 1 byte.
            b = bits ? p.start / 8 * 8 : p.start;
            n = bits ? (p.start - b + p.count + 7) / 8 : p.count;
            // The kind text travels with the block; the first piece's text too.
            out.push_back({std::string(kinds[i]) + "/" + p.kind, int(b), int(n)});
        }
    }
    return out;
}

}  // namespace

TEST_F(ReadListBuild, RandomListsMatchThePlainAlgorithm)
{
    static const char *const kinds[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "Q", "D_bit"};
    // The fixed seed repeats the same lists on each run, so the trial number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 300; ++trial) {
        const int maxUnits = std::vector<int>{1, 2, 3, 8, 16}[rng() % 5];
        info.maxUnits = maxUnits;
        std::vector<Keyboard> records;
        QList<Keyboard> k;
        const int n = 1 + int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            // Few distinct kinds and addresses per trial, so that equal
            // startAddr values, overlaps and near misses are common.
            const char *kind = kinds[rng() % 13];
            const int start = int(rng() % 200);
            // Mostly short counts, with about one in ten up to 299 so that cutting occurs too.
            // Zero is possible, a negative count is not.
            const int count = int(rng() % 10 == 0 ? rng() % 300 : rng() % 20);
            // The record's number serves as its address text. Comparing texts later reveals which
            // record opened a block, and so whether equal starts kept their order.
            records.push_back(Kb(QString::fromLatin1(kind), start, count, QString::number(i)));
            k.append(records.back());
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + ", maxUnits " + std::to_string(maxUnits));
        const std::vector<Block> expected = ModelBuild(records, maxUnits);
        ASSERT_EQ(ReCreatReadVarList(&k), int(expected.size()));
        // Kind and text are joined in the same form as in ModelBuild, so one comparison covers
        // both.
        std::vector<Block> seen;
        for (const RW_VAR &v : PLC_driver.readList)
            seen.push_back({(v.regType + "/" + v.regText).toStdString(), v.startAddr, v.count});
        ASSERT_EQ(seen, expected);
    }
}

TEST_F(ReadListBuild, HundredThousandMixedVariablesAreCoveredByBoundedBlocks)
{
    static const char *const kinds[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV"};
    std::mt19937 rng(7);
    QList<Keyboard> k;
    k.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        const char *kind = kinds[rng() % 12];
        k.append(Kb(QString::fromLatin1(kind), int(rng() % 9000), 1 + int(rng() % 40)));
    }
    // The lower bound below works out to 421 in integer arithmetic: 12 * 9000 / 8 / 16 / 2. It
    // treats all kinds as bit kinds and halves the result, which leaves it well under the real
    // number.
    const int blocks = ReCreatReadVarList(&k);
    ASSERT_EQ(blocks, PLC_driver.readList.size());
    // Dense addresses merge well: far fewer blocks than variables, yet at
    // least one per maxUnits of the addresses in use.
    EXPECT_GT(blocks, 12 * 9000 / 8 / 16 / 2);
    EXPECT_LT(blocks, 100000);

    // Every unit asked for lies in a block of its kind; blocks keep to the
    // limits and come in table order.
    std::vector<std::vector<bool>> covered(12, std::vector<bool>(2 * 9100 * 8));
    // Comparing with the last index accepts several blocks of one kind in a row but not a return
    // to an earlier kind.
    int lastKind = 0;
    for (const RW_VAR &b : PLC_driver.readList) {
        const RegisterKind *kind = FindKind(b.regType);
        ASSERT_NE(kind, nullptr);
        ASSERT_GE(kind->index, lastKind);
        lastKind = kind->index;
        ASSERT_GE(b.startAddr, 0);
        if (kind->isBit()) {
            ASSERT_EQ(b.startAddr % 8, 0);
            ASSERT_LE(b.count, 16);  // pieces of at most 40 bits never reach the extra byte
            for (int u = 0; u < 8 * b.count; ++u)
                covered[kind->index][b.startAddr + u] = true;
        } else {
            ASSERT_LE(b.count, 16);
            // Coverage is tracked in 16-bit units for word kinds, so a "32CV" register takes two
            // slots: register 5 begins at slot 10. The loop over the records below has to convert
            // in the same way.
            const int first = kind->unit == Unit::Word32 ? 2 * b.startAddr : b.startAddr;
            for (int u = 0; u < b.count; ++u)
                covered[kind->index][first + u] = true;
        }
    }
    // Blocks may also cover units nobody asked for, such as bridged gaps; only a missing unit is
    // an error.
    for (const Keyboard &r : k) {
        const RegisterKind *kind = FindKind(r.regType);
        const int first = kind->unit == Unit::Word32 ? 2 * r.startAddr : r.startAddr;
        for (int u = 0; u < r.count; ++u)
            ASSERT_TRUE(covered[kind->index][first + u]) << r.regType.toStdString() << " " << r.startAddr;
    }
}

// The cutting step alone.
TEST(ReadListGroupCut, WhetherGroupCutsIntoPiecesOfTheLimit)
{
    struct Case
    {
        int start, count;
        // A count up to whole stays in one piece. Otherwise pieces hold units each and the start
        // advances by step, which is smaller than units for "32CV". With {3, 2, 1}, start 1 and
        // count 5 become {1, 2}, {2, 2} and {3, 1}.
        PieceLimit limit;  // whole, units, step
        std::vector<std::pair<int, int>> pieces;
    } const cases[] = {
        {3, 5, {16, 16, 16}, {{3, 5}}},
        {3, 16, {16, 16, 16}, {{3, 16}}},
        {0, 0, {16, 16, 16}, {{0, 0}}},
        {0, 40, {16, 16, 16}, {{0, 16}, {16, 16}, {32, 8}}},
        {10, 32, {16, 16, 16}, {{10, 16}, {26, 16}}},
        {0, 17, {16, 16, 16}, {{0, 16}, {16, 1}}},
        {0, 40, {16, 16, 8}, {{0, 16}, {8, 16}, {16, 8}}},  // "32CV": 16 units are 8 registers
        {8, 300, {128, 128, 128}, {{8, 128}, {136, 128}, {264, 44}}},
        {5, 3, {1, 1, 1}, {{5, 1}, {6, 1}, {7, 1}}},
        // "32CV" with an odd limit of 3: a count that fits stays whole, one
        // that does not is cut into whole registers.
        {0, 3, {3, 2, 1}, {{0, 3}}},
        {4, 4, {3, 2, 1}, {{4, 2}, {5, 2}}},
        {1, 5, {3, 2, 1}, {{1, 2}, {2, 2}, {3, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.count) + " limit " + std::to_string(c.limit.units));
        RW_VAR templ = Var("D", c.start, c.count);
        templ.regText = QStringLiteral("D") + QString::number(c.start);
        QList<RW_VAR> staging;
        staging.append(Var("TV", 99, 1));  // pieces are appended after what is there
        // templ is changed during the cut, so the expected positions come from the table and not
        // from templ. A count of 0 still appends one piece.
        WhetherGroup(c.count, c.limit, templ, staging);
        ASSERT_EQ(staging.size(), int(c.pieces.size()) + 1);
        EXPECT_EQ(staging.first().regType, QStringLiteral("TV"));
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const RW_VAR &p = staging.at(int(i) + 1);
            EXPECT_EQ(std::make_pair(p.startAddr, p.count), c.pieces[i]) << "piece " << i;
            EXPECT_EQ(p.regType, QStringLiteral("D"));
            EXPECT_EQ(p.regText, templ.regText);
        }
        // The template keeps the last piece's values.
        EXPECT_EQ(std::make_pair(templ.startAddr, templ.count), c.pieces.back());
    }
}
