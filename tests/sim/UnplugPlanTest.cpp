// SPDX-License-Identifier: MIT
#include "UnplugPlan.h"

#include <gtest/gtest.h>

using Ms = UnplugPlan::Ms;

TEST(UnplugPlan, SaysWhenTheAdapterIsOutAndWhatChangesNext)
{
    UnplugPlan plan;
    QString error;
    ASSERT_TRUE(plan.add({Ms(5000), Ms(1000)}, &error)) << error.toStdString();
    ASSERT_TRUE(plan.add({Ms(2000), Ms(500)}, &error)) << error.toStdString();
    EXPECT_EQ(plan.windows().front().at, Ms(2000)) << "kept in time order";

    struct Case {
        int at;
        bool plugged;
        int nextAt;  // -1: none left
        bool nextPlugged;
    };
    const Case cases[] = {
        {-1, true, 2000, false}, {0, true, 2000, false},    {1999, true, 2000, false},
        {2000, false, 2500, true}, {2499, false, 2500, true}, {2500, true, 5000, false},
        {5999, false, 6000, true}, {6000, true, -1, false},   {100000, true, -1, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plan.pluggedAt(Ms(c.at)), c.plugged) << c.at;
        const auto next = plan.nextChange(Ms(c.at));
        ASSERT_EQ(next.has_value(), c.nextAt >= 0) << c.at;
        if (next) {
            EXPECT_EQ(next->at, Ms(c.nextAt)) << c.at;
            EXPECT_EQ(next->plugged, c.nextPlugged) << c.at;
        }
    }
}

TEST(UnplugPlan, RefusesWindowsThatOverlapTouchOrLastNoTime)
{
    UnplugPlan plan;
    QString error;
    ASSERT_TRUE(plan.add({Ms(1000), Ms(1000)}, &error));
    for (UnplugPlan::Window w : {UnplugPlan::Window{Ms(1500), Ms(100)}, UnplugPlan::Window{Ms(2000), Ms(100)},
                                 UnplugPlan::Window{Ms(0), Ms(1000)}, UnplugPlan::Window{Ms(500), Ms(5000)},
                                 UnplugPlan::Window{Ms(3000), Ms(0)}}) {
        error.clear();
        EXPECT_FALSE(plan.add(w, &error)) << w.at.count();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(plan.windows().size(), 1u);
    EXPECT_TRUE(plan.add({Ms(2001), Ms(1)}, &error));
}

TEST(UnplugPlan, ParsesSecondsAndDuration)
{
    struct Case {
        const char *text;
        int at;  // -1: refused
        int duration;
    };
    const Case cases[] = {
        {"2:1.5", 2000, 1500}, {"0:3", 0, 3000},  {"0.25:0.001", 250, 1}, {"86400:1", 86400000, 1000},
        {"2", -1, 0},          {"2:0", -1, 0},    {"-1:2", -1, 0},        {"2:1:3", -1, 0},
        {"a:1", -1, 0},        {"1:0.0001", -1, 0}, {"86401:1", -1, 0},   {"1e3:1", -1, 0},
        {"", -1, 0},           {" 1:2", -1, 0},
    };
    for (const Case &c : cases) {
        UnplugPlan::Window w;
        QString error;
        const bool ok = parseUnplugWindow(QString::fromLatin1(c.text), &w, &error);
        EXPECT_EQ(ok, c.at >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(w.at, Ms(c.at)) << c.text;
            EXPECT_EQ(w.duration, Ms(c.duration)) << c.text;
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("SECONDS:DURATION"))) << c.text;
        }
    }
}
