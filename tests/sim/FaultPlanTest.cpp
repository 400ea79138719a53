// SPDX-License-Identifier: MIT
#include "FaultPlan.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

using testframes::hex;
using testframes::reply;
using namespace std::chrono_literals;

namespace {

// Whether bytes are a reply frame whose checksum holds.
bool checksumHolds(const QByteArray &frame)
{
    // Five bytes is the shortest frame with a payload: lead byte, one character, ETX and two
    // checksum digits. The size is tested first because it keeps the index size - 3 in range.
    if (frame.size() < 5 || frame[frame.size() - 3] != '\x03')
        return false;
    // Rebuilds the frame from its payload and compares the two. The 4 is the lead byte, ETX and
    // the two digits, so for the 18-byte ReadReply the payload is bytes 1 to 14.
    return reply(frame.mid(1, frame.size() - 4)) == frame;
}

const QByteArray ReadReply = reply("015100" "2C01ABFF");

TEST(FaultPlan, RateZeroInjectsNothing)
{
    FaultPlan plan(7, 0.0, allFaults());
    for (int i = 0; i < 1000; ++i) {
        const FaultPlan::Outcome out = plan.apply(ReadReply);
        ASSERT_FALSE(out.fault.has_value()) << "transaction " << i;
        ASSERT_EQ(out.bytes, ReadReply);
        ASSERT_EQ(out.delay, 0ms);
    }
    EXPECT_EQ(plan.transactions(), 1000u);
    EXPECT_EQ(plan.injectedTotal(), 0u);

    FaultPlan none;  // the default plan
    EXPECT_FALSE(none.apply(ReadReply).fault.has_value());
    // Even at rate 1.0 an empty set leaves no type to pick, so the reply must pass untouched.
    FaultPlan noTypes(7, 1.0, FaultSet());
    EXPECT_FALSE(noTypes.apply(ReadReply).fault.has_value());
}

// a and b are twins, c differs only in its seed, and shortReplies only in what it is fed. Each
// gets exactly one apply() per round; one call more or less would put its random sequence out of
// step with the others.
TEST(FaultPlan, SameSeedSameFaultsWhateverTheReplies)
{
    FaultPlan a(42, 0.3, allFaults(), 250ms);
    FaultPlan b(42, 0.3, allFaults(), 250ms);
    FaultPlan c(43, 0.3, allFaults(), 250ms);
    FaultPlan shortReplies(42, 0.3, allFaults(), 250ms);
    int differsFromOtherSeed = 0;
    for (int i = 0; i < 500; ++i) {
        const QByteArray r = i % 3 ? ReadReply : reply("016100");
        const FaultPlan::Outcome oa = a.apply(r);
        const FaultPlan::Outcome ob = b.apply(r);
        ASSERT_EQ(oa.fault, ob.fault) << "transaction " << i;
        ASSERT_EQ(oa.bytes, ob.bytes) << "transaction " << i;
        ASSERT_EQ(oa.delay, ob.delay);
        // Which transactions are hit, and how, does not hang on reply contents.
        ASSERT_EQ(shortReplies.apply(QByteArray(1, '\x15')).fault, oa.fault);
        differsFromOtherSeed += c.apply(r).fault != oa.fault;
    }
    // At rate 0.3 two independent plans agree about half the time, mostly because both inject
    // nothing (0.7 × 0.7 = 0.49). Near 250 of the 500 rounds should therefore differ, and 50
    // leaves a wide margin.
    EXPECT_GT(differsFromOtherSeed, 50);
    for (int t = 0; t < FaultTypeCount; ++t)
        EXPECT_EQ(a.injected(FaultType(t)), b.injected(FaultType(t)));
}

TEST(FaultPlan, RateOneFaultsEveryReplyWithEveryType)
{
    FaultPlan plan(1, 1.0, allFaults(), 1500ms);
    std::map<FaultType, int> seen;
    for (int i = 0; i < 700; ++i) {
        const FaultPlan::Outcome out = plan.apply(ReadReply);
        ASSERT_TRUE(out.fault.has_value()) << "transaction " << i;
        ++seen[*out.fault];
        const QByteArray &b = out.bytes;
        SCOPED_TRACE(hex(b));
        switch (*out.fault) {
        case FaultType::NoReply:
            EXPECT_TRUE(b.isEmpty());
            break;
        case FaultType::Nak:
            EXPECT_EQ(b, QByteArray(1, '\x15'));
            break;
        case FaultType::BadChecksum:
            EXPECT_EQ(b.size(), ReadReply.size());
            EXPECT_EQ(b.chopped(1), ReadReply.chopped(1));
            EXPECT_NE(b.back(), ReadReply.back());
            EXPECT_TRUE(QByteArray("0123456789ABCDEF").contains(b.back()));
            break;
        case FaultType::Truncated:
            EXPECT_GE(b.size(), 1);
            EXPECT_LT(b.size(), ReadReply.size());
            EXPECT_TRUE(ReadReply.startsWith(b));
            break;
        case FaultType::Extra:
            EXPECT_GE(b.size(), ReadReply.size() + 1);
            EXPECT_LE(b.size(), ReadReply.size() + 4);
            EXPECT_TRUE(b.startsWith(ReadReply));
            break;
        case FaultType::FlippedByte: {
            ASSERT_EQ(b.size(), ReadReply.size());
            std::vector<int> changed;
            for (int p = 0; p < b.size(); ++p) {
                if (b[p] != ReadReply[p])
                    changed.push_back(p);
            }
            ASSERT_EQ(changed.size(), 1u);
            EXPECT_GE(changed[0], 1);
            EXPECT_LE(changed[0], ReadReply.size() - 4) << "only header or data";
            EXPECT_FALSE(checksumHolds(b)) << "the stale checksum must not match";
            break;
        }
        case FaultType::Delay:
            EXPECT_EQ(b, ReadReply);
            EXPECT_EQ(out.delay, 1500ms);
            break;
        default:
            ADD_FAILURE() << "not one of allFaults(): " << faultName(*out.fault).toStdString();
            break;
        }
        if (*out.fault != FaultType::Delay)
            EXPECT_EQ(out.delay, 0ms);
    }
    ASSERT_EQ(seen.size(), allFaults().size());
    quint64 total = 0;
    for (const auto &entry : seen) {
        EXPECT_EQ(plan.injected(entry.first), quint64(entry.second)) << faultName(entry.first).toStdString();
        EXPECT_GT(entry.second, 50) << "types should be picked evenly";
        total += quint64(entry.second);
    }
    EXPECT_EQ(plan.injectedTotal(), total);
    EXPECT_EQ(plan.transactions(), 700u);
}

TEST(FaultPlan, RateIsHonouredAndOnlyEnabledTypesAppear)
{
    FaultPlan plan(99, 0.2, {FaultType::Nak, FaultType::Delay});
    for (int i = 0; i < 10000; ++i) {
        const FaultPlan::Outcome out = plan.apply(ReadReply);
        if (out.fault)
            ASSERT_TRUE(*out.fault == FaultType::Nak || *out.fault == FaultType::Delay);
    }
    const double fraction = double(plan.injectedTotal()) / double(plan.transactions());
    // 2000 hits are expected in 10000 and the tolerance accepts 1800 to 2200, five standard
    // deviations of 40 either way.
    EXPECT_NEAR(fraction, 0.2, 0.02);
    EXPECT_EQ(plan.injected(FaultType::Nak) + plan.injected(FaultType::Delay),
              plan.injectedTotal());
    EXPECT_EQ(plan.injected(FaultType::Truncated), 0u);
}

TEST(FaultPlan, FaultsOnAShortReplyStayInBounds)
{
    const QByteArray nak(1, '\x15');
    FaultPlan plan(5, 1.0, {FaultType::BadChecksum, FaultType::Truncated, FaultType::FlippedByte});
    for (int i = 0; i < 100; ++i) {
        const FaultPlan::Outcome out = plan.apply(nak);
        ASSERT_TRUE(out.fault.has_value());
        // A one-byte reply has no checksum or data to damage, but the fault must still show: the
        // result is either empty or a different single byte.
        EXPECT_NE(out.bytes, nak);
        EXPECT_LE(out.bytes.size(), 1);
    }
}

VirtualPlc::Intent intentOf(VirtualPlc::Intent::Kind kind, int readBytes = 0)
{
    VirtualPlc::Intent i;
    i.kind = kind;
    i.readBytes = readBytes;
    return i;
}

const VirtualPlc::Intent ReadIntent = intentOf(VirtualPlc::Intent::Read, 4);
const VirtualPlc::Intent WriteIntent = intentOf(VirtualPlc::Intent::Write);
const VirtualPlc::Intent NakIntent = intentOf(VirtualPlc::Intent::Nak);
const QByteArray WriteAck = reply("016100");

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Every fault of every type on a read, each as it says: what is sent,
// whether the request is executed, and the times within their ranges.
TEST(FaultPlan, EveryTypeDoesWhatItSays)
{
    FaultTimes times;
    times.delay = {100, 10000};
    times.duplicateGap = {5, 15};
    times.pieceGap = {2, 9};
    FaultPlan plan(17, 1.0, everyFault(), times);
    std::map<FaultType, int> seen;
    std::set<int> pieceCounts;
    std::chrono::milliseconds shortest(1000000), longest(0);
    for (int i = 0; i < 3000; ++i) {
        const FaultPlan::Decision d = plan.decide(ReadIntent);
        ASSERT_TRUE(d.fault.has_value());
        const FaultPlan::Outcome out = plan.shape(d, d.executes() ? ReadReply : QByteArray());
        ++seen[*out.fault];
        const QByteArray &b = out.bytes;
        SCOPED_TRACE(hex(b));
        EXPECT_EQ(out.executed, *out.fault != FaultType::Drop && *out.fault != FaultType::Nak);
        EXPECT_EQ(out.echo, *out.fault == FaultType::Echo);
        EXPECT_EQ(out.repeatAfter.has_value(), *out.fault == FaultType::Duplicate);
        EXPECT_EQ(!out.pieces.empty(), *out.fault == FaultType::Pieces);
        EXPECT_EQ(out.delay.count() > 0, *out.fault == FaultType::Delay);
        switch (*out.fault) {
        case FaultType::Delay:
            EXPECT_EQ(b, ReadReply);
            EXPECT_GE(out.delay.count(), 100);
            EXPECT_LE(out.delay.count(), 10000);
            shortest = std::min(shortest, out.delay);
            longest = std::max(longest, out.delay);
            break;
        case FaultType::Drop:
        case FaultType::NoReply:
            EXPECT_TRUE(b.isEmpty());
            break;
        case FaultType::Duplicate:
            EXPECT_EQ(b, ReadReply);
            EXPECT_GE(out.repeatAfter->count(), 5);
            EXPECT_LE(out.repeatAfter->count(), 15);
            break;
        case FaultType::NonHex: {
            ASSERT_EQ(b.size(), ReadReply.size());
            EXPECT_TRUE(checksumHolds(b)) << "the checksum is made to fit";
            // One data character changed; the checksum digits may follow.
            std::vector<int> changed;
            for (int p = 0; p < ReadReply.size() - 2; ++p) {
                if (b[p] != ReadReply[p])
                    changed.push_back(p);
            }
            ASSERT_EQ(changed.size(), 1u);
            EXPECT_GE(changed[0], 7) << "a data character";
            EXPECT_LT(changed[0], ReadReply.size() - 3);
            EXPECT_FALSE(isHexDigit(b[changed[0]]) || b[changed[0]] < 0x20) << b[changed[0]];
            EXPECT_TRUE(isHexDigit(b[b.size() - 1]) && isHexDigit(b[b.size() - 2]));
            break;
        }
        case FaultType::Pieces: {
            EXPECT_EQ(b, ReadReply);
            pieceCounts.insert(int(out.pieces.size()));
            int total = 0;
            for (std::size_t p = 0; p < out.pieces.size(); ++p) {
                EXPECT_GE(out.pieces[p].size, 1);
                total += out.pieces[p].size;
                if (p == 0) {
                    EXPECT_EQ(out.pieces[p].gapBefore.count(), 0);
                } else {
                    EXPECT_GE(out.pieces[p].gapBefore.count(), 2);
                    EXPECT_LE(out.pieces[p].gapBefore.count(), 9);
                }
            }
            EXPECT_EQ(total, ReadReply.size());
            break;
        }
        case FaultType::Echo:
            EXPECT_EQ(b, ReadReply);
            break;
        case FaultType::Noise: {
            ASSERT_TRUE(b.endsWith(ReadReply));
            const QByteArray noise = b.left(b.size() - ReadReply.size());
            EXPECT_GE(noise.size(), 1);
            EXPECT_LE(noise.size(), 8);
            EXPECT_EQ(noise.at(0), '\0');
            EXPECT_FALSE(noise.contains('\x02') || noise.contains('\x06') || noise.contains('\x15'));
            break;
        }
        case FaultType::NoAck:
            ADD_FAILURE() << "noack on a read";
            break;
        default:
            EXPECT_NE(b, ReadReply);  // the seven of one answer, tested above
            break;
        }
    }
    EXPECT_EQ(int(seen.size()), FaultTypeCount - 1) << "every type but noack fits a read";
    for (const auto &entry : seen)
        EXPECT_GT(entry.second, 100) << faultName(entry.first).toStdString();
    EXPECT_TRUE(pieceCounts == (std::set<int>{2, 3, 4}));
    EXPECT_LT(shortest.count(), 1000);
    EXPECT_GT(longest.count(), 9000) << "drawn over the whole range";
}

// Faults that need a kind of answer only hit answers of that kind; the rate
// is then spread over the types that fit.
TEST(FaultPlan, FaultsOnlyHitAnswersTheyFit)
{
    struct Case { const char *name; VirtualPlc::Intent intent; FaultType type; bool fits; };
    const Case cases[] = {
        {"noack on a write", WriteIntent, FaultType::NoAck, true},
        {"noack on a read", ReadIntent, FaultType::NoAck, false},
        {"noack on a NAK", NakIntent, FaultType::NoAck, false},
        {"nonhex on a read", ReadIntent, FaultType::NonHex, true},
        {"nonhex on a read of nothing", intentOf(VirtualPlc::Intent::Read, 0), FaultType::NonHex, false},
        {"nonhex on a write", WriteIntent, FaultType::NonHex, false},
        {"pieces on a write", WriteIntent, FaultType::Pieces, true},
        {"pieces on a NAK", NakIntent, FaultType::Pieces, false},
        {"drop on a NAK", NakIntent, FaultType::Drop, true},
        {"duplicate on a write", WriteIntent, FaultType::Duplicate, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FaultPlan::fits(c.type, c.intent), c.fits);
        FaultPlan only(3, 1.0, {c.type});
        const FaultPlan::Decision d = only.decide(c.intent);
        EXPECT_EQ(d.fault.has_value(), c.fits);
        EXPECT_EQ(only.injectedTotal(), c.fits ? 1u : 0u) << "a fault that did not happen is not counted";
    }

    // A write that is executed and never acknowledged.
    FaultPlan noack(3, 1.0, {FaultType::NoAck});
    const FaultPlan::Outcome out = noack.shape(noack.decide(WriteIntent), WriteAck);
    EXPECT_TRUE(out.executed);
    EXPECT_TRUE(out.bytes.isEmpty());

    // noack and nak at rate 1: every write gets one of them, every read a NAK.
    FaultPlan mixed(5, 1.0, {FaultType::NoAck, FaultType::Nak});
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(mixed.decide(ReadIntent).fault, FaultType::Nak);
    EXPECT_EQ(mixed.injected(FaultType::NoAck), 0u);
}

// The Nth transaction gets its scheduled fault; the draws go on as ever, so
// the rest of the schedule does not move.
TEST(FaultPlan, ScheduledFaultsKeepTheRestOfTheSchedule)
{
    FaultPlan plain(42, 0.3, allFaults(), 250ms);
    FaultPlan scheduled(42, 0.3, allFaults(), 250ms);
    scheduled.scheduleAt(3, FaultType::Delay, 2300ms);
    scheduled.scheduleAt(5, FaultType::Pieces);
    scheduled.scheduleAt(7, FaultType::NoAck);  // a read: does not fit, the draws hold
    for (quint64 n = 1; n <= 300; ++n) {
        const FaultPlan::Decision a = plain.decide(ReadIntent);
        const FaultPlan::Decision b = scheduled.decide(ReadIntent);
        SCOPED_TRACE(n);
        if (n == 3) {
            EXPECT_EQ(b.fault, FaultType::Delay);
            EXPECT_EQ(b.delay, 2300ms);
        } else if (n == 5) {
            EXPECT_EQ(b.fault, FaultType::Pieces);
        } else {
            EXPECT_EQ(a.fault, b.fault);
            EXPECT_EQ(a.delay, b.delay);
        }
        EXPECT_EQ(a.r1, b.r1);
        EXPECT_EQ(a.r2, b.r2);
    }
    EXPECT_EQ(scheduled.injected(FaultType::Pieces), 1u);
    EXPECT_EQ(scheduled.injected(FaultType::NoAck), 0u);

    // A scheduled delay without a time of its own draws one from the range.
    FaultTimes times;
    times.delay = {400, 400};
    FaultPlan drawnDelay(1, 0.0, FaultSet(), times);
    drawnDelay.scheduleAt(1, FaultType::Delay);
    EXPECT_EQ(drawnDelay.decide(ReadIntent).delay, 400ms);
    EXPECT_FALSE(drawnDelay.decide(ReadIntent).fault.has_value());
}

// The soak's mix: the same seed gives the same fate, piece for piece, gap
// for gap, whatever the answers hold.
TEST(FaultPlan, EveryFaultMixIsRepeatable)
{
    FaultTimes times;
    times.delay = {0, 10000};
    FaultPlan a(77, 0.4, everyFault(), times);
    FaultPlan b(77, 0.4, everyFault(), times);
    for (int i = 0; i < 2000; ++i) {
        const VirtualPlc::Intent &intent = i % 3 == 0 ? WriteIntent : ReadIntent;
        const QByteArray &answer = i % 3 == 0 ? WriteAck : ReadReply;
        const FaultPlan::Outcome oa = a.shape(a.decide(intent), answer);
        const FaultPlan::Outcome ob = b.shape(b.decide(intent), answer);
        ASSERT_EQ(oa.fault, ob.fault) << i;
        ASSERT_EQ(oa.bytes, ob.bytes) << i;
        ASSERT_EQ(oa.delay, ob.delay) << i;
        ASSERT_EQ(oa.repeatAfter, ob.repeatAfter) << i;
        ASSERT_EQ(oa.pieces.size(), ob.pieces.size()) << i;
        for (std::size_t p = 0; p < oa.pieces.size(); ++p) {
            ASSERT_EQ(oa.pieces[p].size, ob.pieces[p].size);
            ASSERT_EQ(oa.pieces[p].gapBefore, ob.pieces[p].gapBefore);
        }
    }
    for (FaultType t : everyFault())
        EXPECT_GT(a.injected(t), 0u) << faultName(t).toStdString();
    EXPECT_NEAR(double(a.injectedTotal()) / double(a.transactions()), 0.4, 0.04);
}

// apply() reads the kind of request off the answer, for callers that have
// the answer already.
TEST(FaultPlan, ApplyTellsTheRequestFromTheAnswer)
{
    FaultPlan noack(1, 1.0, {FaultType::NoAck});
    EXPECT_EQ(noack.apply(WriteAck).fault, FaultType::NoAck);
    EXPECT_FALSE(noack.apply(ReadReply).fault.has_value());
    FaultPlan nonhex(1, 1.0, {FaultType::NonHex});
    EXPECT_EQ(nonhex.apply(ReadReply).fault, FaultType::NonHex);
    EXPECT_FALSE(nonhex.apply(QByteArray(1, '\x15')).fault.has_value());
    EXPECT_FALSE(nonhex.apply(reply("015100")).fault.has_value()) << "a read of nothing has no data character";
}

TEST(FaultNames, RoundTripAndUnknown)
{
    const char *names[] = {"noreply", "nak",    "checksum", "truncated", "extra", "flip",  "delay",
                           "drop",    "noack",  "duplicate", "nonhex",   "pieces", "echo", "noise"};
    ASSERT_EQ(int(std::size(names)), FaultTypeCount);
    for (int i = 0; i < FaultTypeCount; ++i) {
        const auto type = faultFromName(QString::fromLatin1(names[i]));
        ASSERT_TRUE(type.has_value()) << names[i];
        EXPECT_EQ(faultName(*type), QString::fromLatin1(names[i]));
    }
    EXPECT_FALSE(faultFromName(QStringLiteral("bogus")).has_value());
    EXPECT_FALSE(faultFromName(QStringLiteral("NAK")).has_value());
    EXPECT_FALSE(faultFromName(QString()).has_value());
    EXPECT_EQ(int(everyFault().size()), FaultTypeCount);
    // A rate alone brings the seven faults of one answer on a noisy line.
    const FaultSet seven = {FaultType::NoReply, FaultType::Nak, FaultType::BadChecksum, FaultType::Truncated,
                            FaultType::Extra, FaultType::FlippedByte, FaultType::Delay};
    EXPECT_TRUE(allFaults() == seven);
}

}  // namespace
