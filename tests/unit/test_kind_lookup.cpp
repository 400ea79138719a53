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
