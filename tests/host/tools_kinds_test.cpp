// SPDX-License-Identifier: MIT
// The command-line host keeps a table of its own of the register kinds
// (tools/Addresses.cpp), to split addresses and lay out values. Each of its
// entries must agree with what the driver answers for the same text, and
// the texts it does not know must be the ones the driver does not know.
#include "Addresses.h"
#include "DriverApi.h"

#include <QStringList>
#include <QVector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

const char *const kTexts[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV",
                              "D_bit", "d", "x", "Q", "", "32cv", "DD", " D"};

const QString kUnknownKind = QStringLiteral("Didn't have this register!");
const QString kTypeMismatch = QStringLiteral("The register and address type isn't match!");

class ToolsKinds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(driver.load(QStringLiteral(ZENTOR_LIBRARY_PATH), &error)) << error.toStdString();
        // The tool's loader does not resolve the multi-copy series; the
        // library it opened is asked for it directly.
        void *handle = dlopen(ZENTOR_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        multiCopy = reinterpret_cast<decltype(multiCopy)>(dlsym(handle, "AddrMutilCopy"));
        dlclose(handle);
        ASSERT_NE(multiCopy, nullptr);
        std::memset(&info, 0, sizeof info);
        info.maxUnits = 16;
        info.station = 1;
        driver.SetComInfo(&info);
    }

    // The largest address of the kind as the driver's copy series gives it.
    qint32 largestAddress(const QString &kind, QString *text)
    {
        QStringList texts;
        QVector<qint32> numbers;
        multiCopy(kind, 0, 1, 1 << 20, texts, numbers, 1);
        EXPECT_EQ(numbers.size(), 1);
        *text = texts.value(0);
        return numbers.value(0, -1);
    }

    qint32 addressOfRegisterZero(const QString &kind)
    {
        QStringList texts;
        QVector<qint32> numbers;
        multiCopy(kind, 0, 1, 0, texts, numbers, 1);
        return numbers.value(0, -1);
    }

    int bytesFor(const QString &kind, int count)
    {
        QByteArray out;
        EXPECT_EQ(driver.GetRegisterData(kind, 0, 1, &out, count), 1);
        return out.size();
    }

    DriverApi driver;
    QString (*multiCopy)(QString, qint32, qint32, qint32, QStringList &, QVector<qint32> &, qint32) = nullptr;
    COM_INFO info;
};

}  // namespace

TEST_F(ToolsKinds, TheHostsTableAgreesWithTheDriver)
{
    int known = 0;
    for (const char *t : kTexts) {
        const QString kind = QString::fromLatin1(t);
        SCOPED_TRACE(testing::Message() << "kind '" << t << "'");
        const KindInfo *k = findKind(kind);
        qint32 n = 0;
        const bool driverKnows = driver.CheckAddrCorrect(kind, QStringLiteral("0"), &n, 0, 1, 1) != kUnknownKind;
        ASSERT_EQ(k != nullptr, driverKnows);
        if (!k)
            continue;
        ++known;
        EXPECT_STREQ(k->text, t);

        // Bit kinds are the ones the driver takes as bit addresses.
        const QString firstAddress = QString::number(k->addressOffset, k->notation);
        const bool driverBit = driver.CheckAddrCorrect(kind, firstAddress, &n, 0, 1, 0) != kTypeMismatch;
        EXPECT_EQ(k->isBit(), driverBit);

        // Notation and offset: the address texts of registers 0, 7, 8 and the
        // last convert to those register numbers; "10" is read in the notation.
        for (int r : {0, 7, 8, k->lastRegister})
            EXPECT_EQ(driver.AddrStringToInt(kind, QString::number(k->addressOffset + r, k->notation)), r) << r;
        EXPECT_EQ(driver.AddrStringToInt(kind, QStringLiteral("10")), k->notation - k->addressOffset);
        EXPECT_EQ(addressOfRegisterZero(kind), k->addressOffset);

        // The last register: where the driver's copy series stops.
        QString lastText;
        EXPECT_EQ(largestAddress(kind, &lastText), k->addressOffset + k->lastRegister);
        EXPECT_EQ(lastText, QString::number(k->addressOffset + k->lastRegister, k->notation));

        // Value layout: bytes per register in the host's arrays, and units per
        // register in the driver's counts (one "32CV" half gives no value).
        EXPECT_EQ(bytesFor(kind, k->unitsPerRegister()), k->bytesPerRegister());
        EXPECT_EQ(bytesFor(kind, 3 * k->unitsPerRegister()), 3 * k->bytesPerRegister());
        EXPECT_EQ(bytesFor(kind, 1), k->unitsPerRegister() == 1 ? k->bytesPerRegister() : 0);
    }
    EXPECT_EQ(known, 12);
}
