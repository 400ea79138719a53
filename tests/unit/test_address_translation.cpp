// SPDX-License-Identifier: MIT
// A translator installed by the host replaces the address services'
// messages; without it the driver's own texts come back.
#include "DriverFixture.h"
#include "test_address_messages.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>

#ifndef ZENTOR_TEST_QM
#error "ZENTOR_TEST_QM must name the compiled translation fixture"
#endif

namespace {

class AddrTranslator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Translators are installed on the application object, so one must
        // exist; keep one made by some other test if there is one.
        if (!QCoreApplication::instance())
            app.reset(new QCoreApplication(argc, argv));
        ASSERT_TRUE(translator.load(QString::fromUtf8(ZENTOR_TEST_QM))) << ZENTOR_TEST_QM;
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&translator);
        app.reset();
    }

    static QString Check(const char *kind, const char *text, int language, int type)
    {
        qint32 number = 0;
        return CheckAddrCorrect(QString::fromUtf8(kind), QString::fromUtf8(text), &number, 0, language, type);
    }
    static QString Copy(const char *kind, int start, int language)
    {
        QStringList texts;
        QVector<qint32> numbers;
        return AddrMutilCopy(QString::fromUtf8(kind), start, 2, 1, texts, numbers, language);
    }

    int argc = 1;
    char arg0[16] = "unit_tests";
    char *argv[2] = {arg0, nullptr};
    std::unique_ptr<QCoreApplication> app;
    QTranslator translator;
};

TEST_F(AddrTranslator, InstalledTranslatorReplacesMessagesUntilRemoved)
{
    const QString unknownDe = QString::fromUtf8("Dieses Register gibt es nicht!");
    const QString unknownZhDe = QString::fromUtf8("Kein solches Register (übersetzt)!");
    const QString questionDe = QString::fromUtf8("Die Kopie überschreitet die höchste Adresse. Weiter kopieren?");
    const QString rangeDe = QString::fromUtf8("Adressformat: ooo, Bereich: 0 bis 777");

    // Before installing: the driver's own texts.
    EXPECT_EQ(Check("Q", "1", 1, 1), QString::fromUtf8(kUnknownKind.en));

    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    EXPECT_EQ(Check("Q", "1", 1, 1), unknownDe);
    EXPECT_EQ(Check("Q", "1", 0, 1), unknownZhDe);
    EXPECT_EQ(Copy("M", 8999, 1), questionDe);
    EXPECT_EQ(Copy("T", 255, 1), questionDe);  // the Dec_MultiCopy path
    // One range text serves both octal kinds.
    EXPECT_EQ(Check("X", "1000", 1, 0), rangeDe);
    EXPECT_EQ(Check("Y", "9", 1, 0), rangeDe);
    // Texts the translator does not know stay as they are.
    EXPECT_EQ(Check("X", "1000", 0, 0), QString::fromUtf8(kRangeOctal.zh));
    EXPECT_EQ(Check("D", "", 1, 1), QString::fromUtf8(kEmptyText.en));
    EXPECT_EQ(Copy("M", 8999, 0), QString::fromUtf8(kCopyQuestion.zh));
    // No language, no text, translated or not.
    EXPECT_EQ(Check("Q", "1", 2, 1), QString());
    EXPECT_EQ(Copy("M", 8999, 2), QString());

    ASSERT_TRUE(QCoreApplication::removeTranslator(&translator));
    EXPECT_EQ(Check("Q", "1", 1, 1), QString::fromUtf8(kUnknownKind.en));
    EXPECT_EQ(Check("Q", "1", 0, 1), QString::fromUtf8(kUnknownKind.zh));
    EXPECT_EQ(Copy("M", 8999, 1), QString::fromUtf8(kCopyQuestion.en));
    EXPECT_EQ(Check("X", "1000", 1, 0), QString::fromUtf8(kRangeOctal.en));
}

}  // namespace
