// SPDX-License-Identifier: MIT
// What the host receives from the driver is its own: texts, frames and
// records it keeps stay valid after it unloads the library, as a runtime that
// switches projects does.
#include "HostApi.h"

#include <memory>

using namespace host;

namespace {

// Everything a host may have kept from one driver's life.
struct Kept
{
    QByteArray frame;
    RW_VAR frameVar;
    QList<RW_VAR> readList;
    QList<RW_VAR> onceReadList;
    QList<EXTENDVAR> blocks;
    QByteArray values;
    QString message;
    QStringList texts;
    QVector<qint32> numbers;
    QString copyMessage;
};

}  // namespace

TEST(CopiesOutliveTheLibrary, TextsFramesAndRecordsStayUsableAfterUnloading)
{
    auto drv = std::make_unique<Driver>();
    ASSERT_NE(drv->SetComInfo, nullptr);
    ComInfo info;
    std::memset(&info, 0, sizeof info);
    info[ComInfo::MaxUnits] = 16;
    info[ComInfo::Station] = 1;
    info[ComInfo::RetryLimit] = 2;
    drv->SetComInfo(&info);

    // The cyclic list's blocks carry texts the driver made: the kind's text.
    QList<Keyboard> keys;
    Keyboard k;
    k.regType = QStringLiteral("D");
    k.addrText = QStringLiteral("100");
    k.startAddr = 100;
    k.count = 2;
    keys.append(k);
    k.regType = QStringLiteral("M");
    k.addrText = QStringLiteral("8");
    k.startAddr = 8;
    k.count = 8;
    keys.append(k);
    ASSERT_EQ(drv->ReCreatReadVarList(&keys), 2);
    keys.clear();  // the host's own texts are gone: what is left is the driver's

    Kept kept;
    Protocol *p = drv->ComCommunication();
    ASSERT_NE(p, nullptr);
    kept.frame = p->frame;
    kept.frameVar = p->var;
    QByteArray reply = Reply("A5");
    ASSERT_EQ(drv->DataCom(&reply), 1);

    RW_VAR once;
    once.regType = QStringLiteral("D_bit");
    once.startAddr = 35;
    once.count = 3;
    once.reqType = 2;
    ASSERT_EQ(drv->AddListOnceReadVar(&once), 1);

    // Multi-station values make blocks, with the driver's kind texts.
    info[ComInfo::MultiStation] = 1;
    QByteArray values = Bytes({0x34, 0x12});
    ASSERT_EQ(drv->SetRegisterData(QStringLiteral("CV"), 5, 2, &values, 1), 1);
    ASSERT_EQ(drv->GetRegisterData(QStringLiteral("CV"), 5, 2, &kept.values, 1), 1);
    info[ComInfo::MultiStation] = 0;

    kept.readList = drv->object().readList;
    kept.onceReadList = drv->object().onceReadList;
    kept.blocks = drv->object().extendList;
    qint32 number = 0;
    kept.message = drv->CheckAddrCorrect(QStringLiteral("D"), QStringLiteral("9999"), &number, 0, 1, 1);
    kept.copyMessage =
        drv->AddrMutilCopy(QStringLiteral("X"), 510, 3, 1, kept.texts, kept.numbers, 1);

    ASSERT_TRUE(drv->unload()) << "the library stayed loaded";
    drv.reset();

    // Every kept text and array is read, compared and then destroyed here,
    // with no code of the driver's left in the process.
    // The first block is M8's byte ("M" comes before "D" in the kinds' order).
    EXPECT_EQ(kept.frame, support::WithChecksum(QByteArray("\x02" "01510081" "01\x03")));
    EXPECT_EQ(kept.frameVar.regType, QStringLiteral("M"));
    EXPECT_EQ(kept.frameVar.regText, QStringLiteral("8"));
    // M8's block went to the end of the list after its reply.
    ASSERT_EQ(kept.readList.size(), 2);
    EXPECT_EQ(kept.readList.at(0).regType, QStringLiteral("D"));
    EXPECT_EQ(kept.readList.at(1).regType, QStringLiteral("M"));
    EXPECT_EQ(kept.readList.at(0).regText + kept.readList.at(1).regText, QStringLiteral("1008"));
    ASSERT_EQ(kept.onceReadList.size(), 1);
    EXPECT_EQ(kept.onceReadList.at(0).regType, QStringLiteral("D_bit"));
    ASSERT_EQ(kept.blocks.size(), 1);
    EXPECT_EQ(kept.blocks.at(0).regType, QStringLiteral("CV"));
    EXPECT_EQ(kept.blocks.at(0).data, Bytes({0x34, 0x12}));
    EXPECT_EQ(kept.values, Bytes({0x34, 0x12}));
    EXPECT_EQ(kept.message, QStringLiteral("Address Format:dddd, range:0~8999"));
    EXPECT_EQ(kept.texts, QStringList({QStringLiteral("777"), QStringLiteral("777"), QStringLiteral("777")}));
    EXPECT_EQ(kept.numbers, QVector<qint32>({511, 511, 511}));
    EXPECT_FALSE(kept.copyMessage.isEmpty());
    // Copies of copies, detached and changed, as a host's own values are.
    QString kind = kept.frameVar.regType;
    kind.append(QLatin1Char('!'));
    EXPECT_EQ(kind, QStringLiteral("M!"));
}
