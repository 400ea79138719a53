// SPDX-License-Identifier: MIT
// A host write of several records is one request with one notice, also
// when the communication thread polls while a host thread queues it.
#include "DriverFixture.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class HostWriteNotices : public DriverTest
{
protected:
    // Answers every frame with an acknowledgement until nothing is queued.
    void Drain()
    {
        for (int i = 0; i < 100 && (!PLC_driver.writeList.isEmpty() || !PLC_driver.protocolList.isEmpty()); ++i) {
            if (ComCommunication()) {
                QByteArray ack = support::Ack();
                DataCom(&ack);
            }
        }
        ASSERT_TRUE(PLC_driver.writeList.isEmpty());
    }

    int NoticesOf(qint32 reqType, qint32 reqId) const
    {
        int n = 0;
        for (const Notice &e : Notices())
            n += e.reqType == reqType && e.reqId == reqId;
        return n;
    }
};

// The host thread is held inside SetRegisterData after its first record:
// on a failing line every record is stored in the image at once, and the
// test holds the data lock. A poll meanwhile must not finish the request
// before its other records are queued.
TEST_F(HostWriteNotices, ARequestPolledWhileItIsQueuedGetsOneNotice)
{
    PLC_driver.comFailed.store(true);
    PLC_driver.dataMutex.lock();
    std::thread host([] {
        QByteArray bits("\x01\x00\x01", 3);
        SetRegisterData(QStringLiteral("M"), 0, 1, &bits, 3);
    });
    // Until the first record is queued, or the host thread holds the list.
    for (;;) {
        if (!PLC_driver.listMutex.tryLock(5))
            break;
        const bool queued = !PLC_driver.writeList.isEmpty();
        PLC_driver.listMutex.unlock();
        if (queued)
            break;
        std::this_thread::yield();
    }
    std::atomic<bool> polled{false};
    std::thread line([&polled] {
        if (ComCommunication()) {
            QByteArray ack = support::Ack();
            DataCom(&ack);
        }
        polled = true;
    });
    for (int i = 0; i < 30 && !polled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PLC_driver.dataMutex.unlock();
    host.join();
    line.join();
    Drain();

    // The driver's first host request is number 1.
    EXPECT_EQ(NoticesOf(0, 1), 1);
    EXPECT_EQ(int(Notices().size()), 1);
}

}  // namespace
