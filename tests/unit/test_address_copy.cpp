// SPDX-License-Identifier: MIT
// AddrMutilCopy and Dec_MultiCopy: the series of each kind in its notation,
// the replacement past either end, the texts of a cut series and the caps.
#include "DriverFixture.h"
#include "test_address_messages.h"

#include <climits>
#include <vector>

namespace {

struct CopyCase
{
    const char *kind;
    qint32 start;
    qint32 copies;
    qint32 step;
    std::vector<const char *> texts;
    std::vector<qint32> numbers;
    const Msg *message;  // null: no text
};

const CopyCase kCopyCases[] = {
    {"M", 10, 3, 5, {"15", "20", "25"}, {15, 20, 25}, nullptr},
    // Octal texts, numbers in the same units.
    {"X", 8, 2, 8, {"20", "30"}, {16, 24}, nullptr},
    {"Y", 63, 1, 1, {"100"}, {64}, nullptr},
    {"X", 500, 3, 5, {"771", "776", "777"}, {505, 510, 511}, &kCopyQuestion},
    {"Y", 511, 1, 1, {"777"}, {511}, &kCopyQuestion},
    {"Y", 511, 1, 0, {"777"}, {511}, nullptr},
    // A replaced entry is kept and the series goes on.
    {"M", 8998, 2, 1, {"8999", "8999"}, {8999, 8999}, &kCopyQuestion},
    {"D", 8998, 3, 1, {"8999", "8999", "8999"}, {8999, 8999, 8999}, &kCopyQuestion},
    {"D", 8990, 2, 4, {"8994", "8998"}, {8994, 8998}, nullptr},
    // The series is in addresses as users write them.
    {"SM", 0, 2, 1, {"9001", "9002"}, {9001, 9002}, nullptr},
    {"SD", 254, 1, 1, {"9255"}, {9255}, nullptr},
    {"SD", 255, 2, 1, {"9255", "9255"}, {9255, 9255}, &kCopyQuestion},
    {"32CV", 50, 6, 1, {"251", "252", "253", "254", "255", "255"}, {251, 252, 253, 254, 255, 255}, &kCopyQuestion},
    {"32CV", 0, 1, 1, {"201"}, {201}, nullptr},
    // The kinds whose series Dec_MultiCopy makes.
    {"S", 998, 2, 1, {"999", "999"}, {999, 999}, &kCopyQuestion},
    {"S", 0, 2, 500, {"500", "999"}, {500, 999}, &kCopyQuestion},
    {"T", 0, 3, 0, {"0", "0", "0"}, {0, 0, 0}, nullptr},
    {"C", 255, 1, 0, {"255"}, {255}, nullptr},
    {"C", 255, 1, 1, {"255"}, {255}, &kCopyQuestion},
    {"TV", 250, 2, 3, {"253", "255"}, {253, 255}, &kCopyQuestion},
    {"CV", 198, 2, 1, {"199", "199"}, {199, 199}, &kCopyQuestion},
    {"CV", 100, 2, 50, {"150", "199"}, {150, 199}, &kCopyQuestion},
    // No copies, or a text that is no kind: nothing.
    {"M", 5, 0, 1, {}, {}, nullptr},
    {"T", 5, -3, 1, {}, {}, nullptr},
    {"X", 500, INT_MIN, 5, {}, {}, nullptr},
    {"Q", 0, 2, 1, {}, {}, nullptr},
    {"x", 0, 2, 1, {}, {}, nullptr},
    {"D_bit", 0, 2, 1, {}, {}, nullptr},
    {"", 0, 2, 1, {}, {}, nullptr},
    // Below the first address (negative step or start): replaced by the
    // first address, and answered with the kind's range, not the question
    // about its maximum.
    {"M", 2, 3, -1, {"1", "0", "0"}, {1, 0, 0}, &kRange8999},
    {"X", 8, 2, -8, {"0", "0"}, {0, 0}, &kRangeOctal},
    {"SM", 1, 1, -2, {"9000"}, {9000}, &kRange9000},
    {"SD", 5, 1, -5, {"9000"}, {9000}, nullptr},
    {"T", -1, 1, 0, {"0"}, {0}, &kRange255},
    {"32CV", -5, 2, 1, {"200", "200"}, {200, 200}, &kRange200},
    {"CV", 3, 2, -2, {"1", "0"}, {1, 0}, &kRange199},
    {"S", 0, 1, -1, {"0"}, {0}, &kRange999},
    // Which end the series is cut at decides, not where it starts; cut at
    // both, the question about the maximum is asked.
    {"TV", -2, 3, 100, {"98", "198", "255"}, {98, 198, 255}, &kCopyQuestion},
    {"CV", 300, 2, -200, {"100", "0"}, {100, 0}, &kRange199},
    {"TV", -300, 3, 150, {"0", "0", "150"}, {0, 0, 150}, &kRange255},
    {"TV", -300, 4, 150, {"0", "0", "150", "255"}, {0, 0, 150, 255}, &kCopyQuestion},
    {"Y", 530, 2, -10, {"777", "776"}, {511, 510}, &kCopyQuestion},
    // Values beyond the int range do not wrap round into the range.
    {"D", 0, 3, INT_MAX, {"8999", "8999", "8999"}, {8999, 8999, 8999}, &kCopyQuestion},
    {"M", INT_MAX, 1, 1, {"8999"}, {8999}, &kCopyQuestion},
    {"SM", INT_MAX, 1, 0, {"9255"}, {9255}, &kCopyQuestion},
    {"32CV", INT_MAX, 1, 0, {"255"}, {255}, &kCopyQuestion},
    {"TV", 0, 2, INT_MAX, {"255", "255"}, {255, 255}, &kCopyQuestion},
    {"M", INT_MIN, 1, -1, {"0"}, {0}, &kRange8999},
    {"S", INT_MIN, 2, INT_MIN, {"0", "0"}, {0, 0}, &kRange999},
};

TEST(AddrMultiCopy, SeriesPerKindInBothLanguages)
{
    for (const CopyCase &c : kCopyCases) {
        for (int language : kLanguages) {
            SCOPED_TRACE(testing::Message() << "kind '" << c.kind << "' start " << c.start << " copies " << c.copies
                                            << " step " << c.step << " language " << language);
            // Lists that already hold entries are emptied first.
            QStringList texts{QStringLiteral("old"), QStringLiteral("older")};
            QVector<qint32> numbers{-7, -8, -9};
            const QString result =
                AddrMutilCopy(QString::fromUtf8(c.kind), c.start, c.copies, c.step, texts, numbers, language);
            QStringList expectedTexts;
            for (const char *t : c.texts)
                expectedTexts.append(QString::fromLatin1(t));
            EXPECT_EQ(texts, expectedTexts);
            EXPECT_EQ(std::vector<qint32>(numbers.begin(), numbers.end()), c.numbers);
            EXPECT_EQ(result, InLanguage(c.message, language));
        }
    }
}

// However many copies are asked for, at most 65536 entries are made.
TEST(AddrMultiCopy, CopiesAreCappedAt65536)
{
    for (const char *kind : {"M", "T", "X", "SM"}) {
        for (qint32 copies : {65536, 65537, 100000, INT_MAX}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " copies " << copies);
            QStringList texts;
            QVector<qint32> numbers;
            const QString result = AddrMutilCopy(QString::fromLatin1(kind), 7, copies, 0, texts, numbers, 1);
            ASSERT_EQ(texts.size(), 65536);
            ASSERT_EQ(numbers.size(), 65536);
            const QString kindText = QString::fromLatin1(kind);
            const qint32 address = kindText == QLatin1String("SM") ? 9007 : 7;
            EXPECT_EQ(numbers.first(), address);
            EXPECT_EQ(numbers.last(), address);
            EXPECT_EQ(texts.last(), QString::number(address));
            EXPECT_EQ(result, QString());
        }
    }
    // Dec_MultiCopy keeps to the same cap when called on its own.
    QStringList texts;
    QVector<qint32> numbers;
    EXPECT_EQ(Dec_MultiCopy(texts, numbers, 3, INT_MAX, 0, 255, QStringLiteral("255")), 1);
    EXPECT_EQ(texts.size(), 65536);
    EXPECT_EQ(numbers.size(), 65536);
}

// Dec_MultiCopy appends to what the lists hold, counts the copied element
// as the first entry, and writes the replacement text it is given.
TEST(AddrMultiCopy, DecimalSeriesAppendsAndReportsReplacement)
{
    struct DecCase
    {
        qint32 base, entriesPlusOne, step, largest;
        std::vector<const char *> added;
        std::vector<qint32> addedNumbers;
        qint32 status;
    };
    const DecCase cases[] = {
        {10, 4, 5, 255, {"15", "20", "25"}, {15, 20, 25}, 1},
        {250, 4, 3, 255, {"253", "REPL", "REPL"}, {253, 255, 255}, 2},
        {9001, 2, 1, 9255, {"9002"}, {9002}, 1},
        {10, 1, 5, 255, {}, {}, 1},
        {10, 0, 5, 255, {}, {}, 1},
        {10, -5, 5, 255, {}, {}, 1},
        {300, 2, 0, 255, {"REPL"}, {255}, 2},
    };
    for (const DecCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << " entries+1 " << c.entriesPlusOne << " step " << c.step);
        QStringList texts{QStringLiteral("kept")};
        QVector<qint32> numbers{42};
        const qint32 status =
            Dec_MultiCopy(texts, numbers, c.base, c.entriesPlusOne, c.step, c.largest, QStringLiteral("REPL"));
        EXPECT_EQ(status, c.status);
        QStringList expectedTexts{QStringLiteral("kept")};
        for (const char *t : c.added)
            expectedTexts.append(QString::fromLatin1(t));
        std::vector<qint32> expectedNumbers{42};
        expectedNumbers.insert(expectedNumbers.end(), c.addedNumbers.begin(), c.addedNumbers.end());
        EXPECT_EQ(texts, expectedTexts);
        EXPECT_EQ(std::vector<qint32>(numbers.begin(), numbers.end()), expectedNumbers);
    }
}

}  // namespace
