// SPDX-License-Identifier: MIT
#include "FaultPlan.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using testframes::hex;
using testframes::reply;
using namespace std::chrono_literals;

namespace {

// Whether bytes are a reply frame whose checksum holds.
bool checksumHolds(const QByteArray &frame)
{
    if (frame.size() < 5 || frame[frame.size() - 3] != '\x03')
        return false;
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
    FaultPlan noTypes(7, 1.0, FaultSet());
    EXPECT_FALSE(noTypes.apply(ReadReply).fault.has_value());
}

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
        EXPECT_NE(out.bytes, nak);
        EXPECT_LE(out.bytes.size(), 1);
    }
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
