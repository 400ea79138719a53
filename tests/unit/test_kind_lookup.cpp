// SPDX-License-Identifier: MIT
#include "DriverFixture.h"

// The kind lookup compares characters itself; these are the texts that only
// an exact comparison tells apart.
TEST(KindLookup, OnlyTheExactTextsAreKinds)
{
    const char *kinds[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV"};
    for (int i = 0; i < kKindCount; ++i)
        EXPECT_EQ(FindKind(QString::fromLatin1(kinds[i])), &KindTable()[i]) << kinds[i];

    const QString others[] = {
        QString(),
        QString::fromLatin1("D", 0),
        QString::fromLatin1("D\0", 2),       // a NUL after a one-letter kind
        QString::fromLatin1("S\0", 2),
        QString::fromLatin1("32C\0", 4),
        QString::fromLatin1("\0D", 2),
        QString(QChar(0x0144)),              // low byte 'D', not Latin-1 'D'
        QString(QChar(0x0153)) + QChar('M'), // low byte 'S'
        QStringLiteral("32C"),
        QStringLiteral("32CVX"),
        QStringLiteral("MS"),
        QStringLiteral("DS"),
        QStringLiteral("VT"),
        QStringLiteral("d"),
        QStringLiteral("sm"),
        QStringLiteral("D_bit"),
    };
    for (const QString &t : others)
        EXPECT_EQ(FindKind(t), nullptr) << t.toStdString() << " size " << t.size();
}

TEST(KindLookup, RawDataTextsAreFound)
{
    static const QChar sd[] = {QChar('S'), QChar('D'), QChar('X')};
    EXPECT_EQ(FindKind(QString::fromRawData(sd, 2)), &KindTable()[8]);
    EXPECT_EQ(FindKind(QString::fromRawData(sd, 1)), &KindTable()[4]);
    EXPECT_EQ(FindKind(QString::fromRawData(sd, 3)), nullptr);
}

// Every text of one to four characters made of the kinds' own characters
// and some near them (NUL, other letters and digits, code units whose low or
// high byte is a kind's letter) is found exactly when it is a kind's text.
TEST(KindLookup, NoOtherShortTextIsFound)
{
    const ushort units[] = {'X', 'Y', 'M', 'S', 'T', 'C', 'D', 'V', '3', '2', 0, 'A', 'd', '1',
                            0x0144, 0x4400, 0x5300, 0xFF44, 0x0158};
    const int nUnits = int(sizeof units / sizeof units[0]);
    int found = 0;
    for (int n = 1; n <= 4; ++n) {
        int total = 1;
        for (int i = 0; i < n; ++i)
            total *= nUnits;
        for (int code = 0; code < total; ++code) {
            QString t;
            for (int i = 0, c = code; i < n; ++i, c /= nUnits)
                t.append(QChar(units[c % nUnits]));
            const RegisterKind *k = FindKind(t);
            int exact = -1;
            for (int i = 0; i < kKindCount; ++i) {
                if (t == QLatin1String(KindTable()[i].text))
                    exact = i;
            }
            if (exact >= 0) {
                ++found;
                ASSERT_EQ(k, &KindTable()[exact]) << t.toStdString();
            } else {
                ASSERT_EQ(k, nullptr) << "size " << n << ", code " << code;
            }
        }
    }
    EXPECT_EQ(found, kKindCount);
}
