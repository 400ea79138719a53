// SPDX-License-Identifier: MIT
// The completion callback runs on the communication thread with the list
// lock held. A call it makes back into the driver works (what it queues is
// sent), the polling pair refuses it (null, 0); none hangs. Each case runs
// in a child process with a time limit, so a deadlock fails the test.
#include "HostApi.h"
#include "TimeLimit.h"

#include <functional>
#include <sstream>

using namespace host;

namespace {

Driver *g_drv = nullptr;
std::function<void()> g_chain;  // what the callback does at the first notice
bool g_chained = false;

void ChainingNotice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
{
    OnNotice(port, reqType, reqId, status);
    if (!g_chained && g_chain) {
        g_chained = true;
        g_chain();
    }
}

class CallbackReentry : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        g_drv = &drv;
        g_chained = false;
        drv.RegistCallBackFuncIntf(&ChainingNotice, 0);
    }
    void TearDown() override
    {
        g_chain = nullptr;
        g_drv = nullptr;
    }

    // Queues a write of D0, answers every frame well until nothing is left,
    // and returns the frames sent (command and address), space-separated.
    std::string pollAll()
    {
        QByteArray v = Bytes({5, 0});
        drv.SetRegisterData(QStringLiteral("D"), 0, 1, &v, 1);
        std::string sent;
        for (int i = 0; i < 20; ++i) {
            Protocol *p = drv.ComCommunication();
            if (!p)
                continue;
            sent += p->frame.mid(3, 6).toStdString() + ' ';
            QByteArray r = p->replyLen == 10 ? Ack() : Reply(QByteArray(p->dataLen, '0'));
            if (drv.DataCom(&r) != 1)
                return sent + "(reply refused)";
        }
        return sent;
    }
};

std::string Expect(const std::string &what, qint64 got, qint64 wanted)
{
    if (got == wanted)
        return std::string();
    std::ostringstream o;
    o << what << ": " << got << ", not " << wanted << "; ";
    return o.str();
}

}  // namespace

// Every registration entry point and SetRegisterData, called from inside
// the notice of a write: the call queues what it was given (its result is
// what the same call returns elsewhere) and the frame goes out.
TEST_F(CallbackReentry, CallsFromTheCallbackQueueAndAreSent)
{
    struct Case
    {
        const char *name;
        std::function<qint32()> call;
        qint32 result;      // the call's result inside the callback
        const char *frame;  // the frame it makes, after the write of D0
    };
    const Case cases[] = {
        {"SetRegisterData",
         [] {
             QByteArray v = Bytes({7, 0});
             return g_drv->SetRegisterData(QStringLiteral("D"), 1, 1, &v, 1);
         },
         2 /* the finishing write is still counted */, "611C02"},
        {"AddListWriteVar",
         [] {
             RW_VAR w = HostTest::Var("D", 2, 1);
             w.rwFlag = 1;
             w.reqType = 4;
             w.reqId = 4;
             w.data = Bytes({1, 0});
             return g_drv->AddListWriteVar(&w);
         },
         2, "611C04"},
        {"AddListOnceReadVar",
         [] {
             RW_VAR r = HostTest::Var("D", 3, 1);
             r.reqType = 4;
             r.reqId = 5;
             return g_drv->AddListOnceReadVar(&r);
         },
         1, "511C06"},
        {"ReCreatReadVarList",
         [] {
             Keyboard k;
             k.regType = QStringLiteral("D");
             k.startAddr = 4;
             k.count = 1;
             QList<Keyboard> list{k};
             return g_drv->ReCreatReadVarList(&list);
         },
         1, "511C08"},
        {"AddListReadVar",
         [] {
             RW_VAR r = HostTest::Var("D", 5, 1);
             return g_drv->AddListReadVar(&r);
         },
         1, "511C0A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = RunWithin(10, [&] {
            qint32 result = -1;
            g_chain = [&] { result = c.call(); };
            const std::string sent = pollAll();
            std::string what = Expect("result inside the callback", result, c.result);
            const std::string wanted = std::string("611C00 ") + c.frame + ' ';
            if (sent.compare(0, wanted.size(), wanted) != 0)
                what += "sent " + sent + "instead of " + wanted;
            return what;
        });
        EXPECT_EQ(failure, "");
    }
}

// The chained host write is a request of its own, noticed after it is
// acknowledged, and its value is in the image.
TEST_F(CallbackReentry, AChainedHostWriteGetsItsOwnNotice)
{
    const std::string failure = RunWithin(10, [&] {
        g_chain = [] {
            QByteArray v = Bytes({7, 0});
            g_drv->SetRegisterData(QStringLiteral("D"), 1, 1, &v, 1);
        };
        pollAll();
        std::string what;
        if (!(Notices() == std::vector<Notice>{{3, 0, 1, 1}, {3, 0, 2, 1}}))
            what += "notices differ; ";
        if (read("D", 1, 1) != Bytes({7, 0}))
            what += "D1 not written; ";
        return what;
    });
    EXPECT_EQ(failure, "");
}

// The polling pair is refused from inside the callback, and the poll around
// it goes on as if nothing was asked.
TEST_F(CallbackReentry, ThePollingPairRefusesTheCallback)
{
    const std::string failure = RunWithin(10, [&] {
        Protocol *inner = reinterpret_cast<Protocol *>(1);
        qint32 innerCode = -1;
        g_chain = [&] {
            inner = g_drv->ComCommunication();
            QByteArray r = Ack();
            innerCode = g_drv->DataCom(&r);
        };
        QByteArray v = Bytes({9, 0});
        g_drv->SetRegisterData(QStringLiteral("D"), 1, 1, &v, 1);
        const std::string sent = pollAll();
        std::string what = Expect("ComCommunication inside", inner != nullptr, 0);
        what += Expect("DataCom inside", innerCode, 0);
        if (sent != "611C02 611C00 ")
            what += "sent " + sent;
        what += Expect("notices", qint64(Notices().size()), 2);
        return what;
    });
    EXPECT_EQ(failure, "");
}
