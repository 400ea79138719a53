// SPDX-License-Identifier: MIT
// A sequence of host calls decoded from the input: changes of the host's
// record (any word the driver reads, another record, none), callback on and
// off, registrations of every kind (read lists of hundreds of records too),
// reads and writes of the register image, null pointers into the entry
// points, the host request number near its wrap-around, changes the PLC's
// own program makes, a host thread calling while the communication thread
// polls, and polling, answered by virtual PLCs (stations 0 to 3) through a
// seeded fault plan, with noise on the requests, or by raw bytes, or not at
// all. At the end the queues drain on a clean line and one clean pass goes
// over the read list.
//
// Besides the sanitizers, what the host relies on:
//   - every frame handed out is the PLC's request for its variable, DataCom
//     returns a known result, the write and one-shot lists stay within 1024
//     entries (FuzzSupport.h);
//   - every write and one-shot request gets exactly one notice, with status 1
//     or 2 and the port of the record in use, and none comes without one;
//     a write of one part acknowledged by the PLC with status 1 is in the
//     PLC's memory at that moment (as in the fault soak);
//   - after the clean pass the read list is in its old order and the image
//     equals the PLC's memory for every register a good reply covered;
//   - GetRegisterData delivers the bytes asked for, a value stored locally
//     reads back as written, and a null pointer changes nothing.
#include "FuzzSupport.h"

#include "FaultPlan.h"
#include "VirtualPlc.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using fuzz::Reader;
using support::PlcKind;
using support::PlcUnit;

constexpr int kStations = 4;
// Request numbers this host gives its own requests; the driver numbers
// SetRegisterData's from 1 and does not reach these within an input.
constexpr qint32 kFirstOwnId = 1 << 30;

struct Key
{
    qint32 reqType;
    qint32 reqId;
    bool operator<(const Key &o) const { return reqType != o.reqType ? reqType < o.reqType : reqId < o.reqId; }
};

// A write of one record, as the PLC must hold it once acknowledged.
struct Part
{
    QString kind;
    qint32 start = 0;
    qint32 count = 0;
    qint32 station = 0;
    QByteArray data;
};

struct Request
{
    int due = 0;           // notices still allowed
    bool exact = true;     // exactly `due` notices must come
    bool trusted = true;   // every reply to its frames came from a PLC
    bool onePart = false;  // a write of one record, kept in `part`
    Part part;
};

// The requests the host is waiting for. Registrations may come from the
// host thread while notices come on the communication thread.
class Ledger
{
public:
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.clear();
    }

    void expect(const Key &key, Request r)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_open.find(key);
        if (it == m_open.end() || it->second.due == 0) {
            r.due = 1;
            m_open[key] = r;
            return;
        }
        // The same number twice while the first is queued: the driver gives
        // one notice for both, so neither is held to exactly one.
        it->second.due += 1;
        it->second.exact = false;
        it->second.onePart = false;
    }

    // Notices may go unseen from now on (the callback is off).
    void relaxAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &e : m_open)
            e.second.exact = false;
    }

    void untrust(const Key &key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_open.find(key);
        if (it != m_open.end())
            it->second.trusted = false;
    }

    // The request a notice is for; a notice for none fails.
    Request noticed(const Key &key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_open.find(key);
        FUZZ_CHECK(it != m_open.end() && it->second.due > 0, "a notice for %d/%d, which no request is owed",
                   int(key.reqType), int(key.reqId));
        it->second.due -= 1;
        return it->second;
    }

    void checkAllNoticed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &e : m_open)
            FUZZ_CHECK(!e.second.exact || e.second.due == 0, "request %d/%d finished without its notice",
                       int(e.first.reqType), int(e.first.reqId));
    }

private:
    std::mutex m_mutex;
    std::map<Key, Request> m_open;
};

struct World
{
    COM_INFO a, b;
    VirtualPlc plc[kStations];
    bool touched[kStations] = {true, true, true, true};
    FaultPlan plan;
    bool requestNoise = false;
    bool nullReplies = false;
    bool callbackOn = false;
    Ledger ledger;
    qint32 nextId = kFirstOwnId;
    Key lastKey{1, kFirstOwnId};
};

World &W()
{
    static World w;
    return w;
}

// Runs jobs on a host thread of its own, built once; it lives as long as
// the process.
class HostThread
{
public:
    static HostThread &get()
    {
        static HostThread *t = new HostThread;
        return *t;
    }

    // Returns once the job has begun, so that the caller's polls meet it
    // instead of running ahead while the thread is still being woken.
    void start(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_done = false;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_job; });
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_done; });
    }

    bool done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }

private:
    HostThread() { std::thread([this] { loop(); }).detach(); }

    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return bool(m_job); });
                job = std::move(m_job);
                m_job = nullptr;
                m_wake.notify_all();
            }
            job();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    bool m_done = true;
};

const VirtualPlc *PlcOf(qint32 station)
{
    const int s = quint8(station);
    return s < kStations ? &W().plc[s] : nullptr;
}

// Whether a record acknowledged by the PLC is in its memory: the bit of a
// bit write, every value byte of a word write, for the registers the PLC has.
bool Held(const Part &part)
{
    const PlcKind *k = support::FindPlcKind(part.kind);
    const VirtualPlc *plc = PlcOf(part.station);
    if (!k || !plc)
        return true;
    if (k->unit == PlcUnit::Bit) {
        if (part.start < 0 || part.start >= k->units || part.data.isEmpty())
            return true;
        const bool on = quint8(part.data.at(0)) == 1;
        return bool((plc->byteAt(support::PlcAddress(*k, part.start / 8)) >> (part.start % 8)) & 1) == on;
    }
    for (int b = 0; b < 2 * part.count && b < part.data.size(); ++b) {
        const qint64 reg = qint64(part.start) + b / k->width();
        if (reg >= 0 && reg < k->units && plc->byteAt(support::PlcAddress(*k, part.start, b)) != quint8(part.data.at(b)))
            return false;
    }
    return true;
}

void OnNotice(qint32 port, qint32 reqType, qint32 reqId, qint32 status)
{
    FUZZ_CHECK(status == kNoticeGood || status == kNoticeAbandoned, "notice status %d", int(status));
    const COM_INFO *ci = fuzz::Drv().comInfo;
    FUZZ_CHECK(ci && port == ci->portId, "notice for port %d", int(port));
    const Request r = W().ledger.noticed({reqType, reqId});
    if (status == kNoticeGood && r.onePart && r.trusted)
        FUZZ_CHECK(Held(r.part), "write %d/%d of %s %d count %d acknowledged but not in the PLC", int(reqType),
                   int(reqId), qPrintable(r.part.kind), int(r.part.start), int(r.part.count));
}

// ---- Host calls: decoded on the communication thread, run on either.

struct HostCall
{
    enum Type { Read, Write, QueueWrite, OnceRead, CyclicRead, Rebuild } type = Read;
    QString kind;
    qint32 start = 0;
    qint32 station = 0;
    qint32 count = 0;
    QByteArray bytes;
    bool nullPointer = false;
    RW_VAR var;
    Key key{0, 0};
    QList<Keyboard> list;
};

Key NewKey(Reader &in)
{
    World &w = W();
    // Now and then a number already used, which the driver must take as the
    // same request.
    if (in.u8() >= 240)
        return w.lastKey;
    w.lastKey = Key{qint32(in.u8() % 14), w.nextId++};
    return w.lastKey;
}

RW_VAR VarFrom(Reader &in, int rwFlag, const Key &key)
{
    RW_VAR v;
    v.reqType = key.reqType;
    v.reqId = key.reqId;
    v.rwFlag = rwFlag;
    v.comParam1 = v.comParam2 = v.userData = v.userData2 = 0;
    v.regType = in.kind();
    v.startAddr = in.number();
    v.station = in.station();
    v.count = in.count();
    v.bitOffset = v.bitCount = 0;
    if (rwFlag == kWriteRequest)
        v.data = in.bytes(in.u8() % 40);
    return v;
}

QList<Keyboard> ListFrom(Reader &in)
{
    QList<Keyboard> list;
    const uint8_t how = in.u8();
    // A few records, each its own; or hundreds made from a pattern, as real
    // screens register them: one kind, a stride, one count.
    const bool pattern = how >= 200;
    const int n = pattern ? 6 + in.u8() + (how & 1) * 256 : how % 6;
    const QString kind = pattern ? in.kind() : QString();
    const qint32 base = pattern ? in.number() : 0;
    const qint32 stride = pattern ? in.u8() : 0;
    const qint32 count = pattern ? in.count() : 0;
    for (int i = 0; i < n; ++i) {
        Keyboard k;
        k.flag1 = k.flag2 = k.flag3 = k.flag4 = 0;
        k.regType = pattern ? kind : in.kind();
        k.addrText = QString::number(i);
        k.startAddr = pattern ? qint32(qint64(base) + qint64(i) * stride) : in.number();
        k.count = pattern ? count : in.count();
        k.spare = 0;
        list.append(k);
    }
    return list;
}

HostCall Decode(Reader &in, HostCall::Type type)
{
    HostCall c;
    c.type = type;
    switch (type) {
    case HostCall::Read:
    case HostCall::Write:
        c.kind = in.kind();
        c.start = in.number();
        c.station = in.station();
        c.count = in.count();
        c.bytes = in.bytes(in.u8() % (type == HostCall::Read ? 8 : 64));
        c.nullPointer = in.u8() >= 248;
        break;
    case HostCall::QueueWrite:
        c.key = NewKey(in);
        c.var = VarFrom(in, kWriteRequest, c.key);
        break;
    case HostCall::OnceRead:
        c.key = NewKey(in);
        c.var = VarFrom(in, kReadRequest, c.key);
        break;
    case HostCall::CyclicRead:
        c.var = VarFrom(in, kReadRequest, Key{qint32(in.u8() % 14), in.u8()});
        break;
    case HostCall::Rebuild:
        c.list = ListFrom(in);
        c.nullPointer = in.u8() == 0xFF;
        break;
    }
    return c;
}

void RunRead(const HostCall &c)
{
    QByteArray out = c.bytes;
    const QByteArray before = out;
    FUZZ_CHECK(GetRegisterData(c.kind, c.start, c.station, c.nullPointer ? nullptr : &out, c.count) == 1,
               "GetRegisterData result");
    const RegisterKind *kind = FindKind(c.kind);
    if (!kind || c.nullPointer || c.count <= 0) {
        FUZZ_CHECK(out == before, "nothing to read changed the caller's array");
        return;
    }
    const COM_INFO *ci = fuzz::Drv().comInfo;
    const qint64 want = fuzz::HostBytes(*kind, qMin(c.count, kMaxAccessUnits), ci && ci->multiStation != 0);
    FUZZ_CHECK(out.size() == qMax<qint64>(before.size(), want),
               "%d bytes for %d units of %s", int(out.size()), int(c.count), kind->text);
}

// A host write: queued for the PLC (a request with its notice) or stored
// locally, where a value inside the kind's area given in full must read
// back as written. On the host thread the lists and the image change under
// it, so only what holds whatever the order is checked there.
void RunWrite(const HostCall &c, bool hostThread)
{
    Zentor_Electric &d = fuzz::Drv();
    World &w = W();
    COM_INFO *ci = d.comInfo;
    const bool queued = ci && ci->writeMode == kWriteModeQueue;
    const RegisterKind *kind = FindKind(c.kind);
    QByteArray values = c.bytes;
    const QByteArray sent = values;

    Request r;
    r.exact = w.callbackOn && !hostThread;
    const qint32 units = qMin(c.count, kMaxAccessUnits);
    if (queued && kind && units > 0) {
        r.onePart = kind->isBit() ? units == 1 : units <= qMax(ci->maxUnits, 1);
        r.part = Part{c.kind, c.start, units, ci->multiStation == 0 ? ci->station : c.station,
                      c.nullPointer ? QByteArray() : sent.left(kind->isBit() ? 1 : 2 * units)};
        if (!kind->isBit() && r.part.data.size() < 2 * units)
            r.part.data.append(QByteArray(2 * units - r.part.data.size(), '\0'));
        if (kind->isBit() && r.part.data.isEmpty())
            r.part.data = QByteArray(1, '\0');
    }
    // On the host thread the request's number is known only ahead: the next
    // one, as no other thread makes host writes meanwhile.
    if (hostThread && queued) {
        const qint32 seq = fuzz::LastHostRequest();
        r.exact = false;
        w.ledger.expect(Key{0, seq >= INT_MAX - 1 ? 1 : seq + 1}, r);
    }
    const int depth = hostThread ? 0 : d.writeList.size();
    const qint32 rc = SetRegisterData(c.kind, c.start, c.station, c.nullPointer ? nullptr : &values, c.count);
    if (queued && kind && kind->writable && c.count > 0 && rc > 0)
        fuzz::CountHostRequest();  // a call refused at the list's cap takes no number
    FUZZ_CHECK(values == sent, "SetRegisterData changed the host's values");
    if (queued) {
        FUZZ_CHECK(rc >= 0 && rc <= kListLimit, "SetRegisterData queued gave %d", int(rc));
        if (!hostThread && d.writeList.size() > depth) {
            r.onePart = r.onePart && d.writeList.size() == depth + 1;
            w.ledger.expect(Key{0, fuzz::LastHostRequest()}, r);
        }
        return;
    }
    FUZZ_CHECK(rc == 1, "SetRegisterData local gave %d", int(rc));
    if (hostThread || c.nullPointer || !kind || c.count <= 0 || c.start < 0 ||
        qint64(c.start) + c.count > kind->units * (kind->unit == Unit::Word32 ? 2 : 1))
        return;
    if (kind->unit == Unit::Word32 && (c.count % 2 != 0 || qint64(c.start) + c.count / 2 > kind->units))
        return;
    const qint64 need = kind->isBit() ? c.count : 2 * qint64(c.count);
    if (sent.size() < need)
        return;
    QByteArray back;
    GetRegisterData(c.kind, c.start, c.station, &back, c.count);
    QByteArray expected = sent.left(int(need));
    if (kind->isBit()) {
        for (int i = 0; i < expected.size(); ++i)
            expected[i] = char(expected.at(i) == 1 ? 1 : 0);
    }
    FUZZ_CHECK(back.left(int(need)) == expected, "%s %d count %d does not read back as written", kind->text,
               int(c.start), int(c.count));
}

// A queued write or one-shot read with its own request number: one notice
// is due once something was queued (known ahead only on this thread).
void RunQueued(const HostCall &c, bool hostThread)
{
    Zentor_Electric &d = fuzz::Drv();
    World &w = W();
    const bool write = c.type == HostCall::QueueWrite;
    Request r;
    r.exact = w.callbackOn && !hostThread;
    if (write) {
        r.onePart = true;
        r.part = Part{c.var.regType, c.var.startAddr, c.var.count, c.var.station, c.var.data};
    }
    if (hostThread) {
        r.exact = false;
        w.ledger.expect(c.key, r);
    }
    QList<RW_VAR> &list = write ? d.writeList : d.onceReadList;
    const int depth = hostThread ? 0 : list.size();
    RW_VAR v = c.var;
    const qint32 n = write ? AddListWriteVar(&v) : AddListOnceReadVar(&v);
    FUZZ_CHECK(n >= 0 && n <= kListLimit, "%s gave %d", write ? "AddListWriteVar" : "AddListOnceReadVar", int(n));
    if (!hostThread && list.size() > depth)
        w.ledger.expect(c.key, r);
}

void Run(const HostCall &c, bool hostThread)
{
    switch (c.type) {
    case HostCall::Read:
        RunRead(c);
        break;
    case HostCall::Write:
        RunWrite(c, hostThread);
        break;
    case HostCall::QueueWrite:
    case HostCall::OnceRead:
        RunQueued(c, hostThread);
        break;
    case HostCall::CyclicRead: {
        RW_VAR v = c.var;
        AddListReadVar(&v);
        break;
    }
    case HostCall::Rebuild: {
        QList<Keyboard> list = c.list;
        ReCreatReadVarList(c.nullPointer ? nullptr : &list);
        break;
    }
    }
}

// ---- The line.

// The PLC of the frame's station answers what reaches it, the fault plan
// decides what comes back; null when nobody answers.
QByteArray PlcReply(const QByteArray &request, bool faults)
{
    World &w = W();
    const int station = int(fuzz::HexField(request, 1, 2));
    if (station < 0 || station >= kStations)
        return QByteArray();
    w.touched[station] = true;
    const QByteArray reply = w.plc[station].answer(request);
    if (reply.isEmpty() || !faults)
        return reply;
    FaultPlan::Outcome out = w.plan.apply(reply);
    // A held-back reply arrives after the host's time-out.
    return out.delay.count() > 0 ? QByteArray() : out.bytes;
}

// The reply the line gives to frame f as the input says; fromPlc tells
// whether a PLC made it (only a PLC's acknowledgement means a write arrived).
QByteArray LineReply(Reader &in, const QByteArray &f, bool *fromPlc)
{
    World &w = W();
    *fromPlc = false;
    switch (in.u8() % 4) {
    case 0:
        return QByteArray();
    case 1:
        return in.bytes(in.u8() % 48);
    default: {
        QByteArray request = f;
        const uint8_t noise = in.u8();
        if (w.requestNoise && noise < 32) {
            // One byte changed on the way to the PLC: it refuses the frame
            // or, for another station's digits, ignores it.
            const int at = 1 + in.u8() % (request.size() - 1);
            request[at] = char(quint8(request.at(at)) ^ quint8(1 + in.u8() % 255));
        }
        *fromPlc = true;
        return PlcReply(request, true);
    }
    }
}

struct Polled
{
    bool frame = false;
    RW_VAR var;
    fuzz::FrameSpan span{0, 0, 0};
    qint32 rc = 0;
};

// One transaction; the line as the input says, or a clean one.
Polled PollOnce(Reader *in)
{
    Zentor_Electric &d = fuzz::Drv();
    World &w = W();
    Polled out;
    Protocol *p = ComCommunication();
    fuzz::CheckHandedOut(p);
    if (!p)
        return out;
    out.frame = true;
    out.var = p->var;
    out.span = fuzz::SpanOf(p->frame);
    const bool write = d.comMode == kModeWrite;
    bool fromPlc = true;
    QByteArray reply = in ? LineReply(*in, p->frame, &fromPlc) : PlcReply(p->frame, false);
    if (write && !fromPlc && !reply.isEmpty())
        w.ledger.untrust({out.var.reqType, out.var.reqId});
    out.rc = DataCom(reply.isEmpty() && w.nullReplies ? nullptr : &reply);
    FUZZ_CHECK(fuzz::IsDataComResult(out.rc), "DataCom returned %d", int(out.rc));
    fuzz::CheckListBounds();
    return out;
}

void Poll(Reader &in)
{
    const int n = 1 + in.u8() % 16;
    for (int i = 0; i < n && !in.empty(); ++i)
        PollOnce(&in);
}

// The host thread makes a few calls while this one polls.
void TwoThreads(Reader &in)
{
    static const HostCall::Type kTypes[] = {HostCall::Read, HostCall::Write, HostCall::QueueWrite,
                                            HostCall::OnceRead, HostCall::CyclicRead, HostCall::Rebuild};
    std::vector<HostCall> calls;
    const int n = 1 + in.u8() % 8;
    for (int i = 0; i < n; ++i)
        calls.push_back(Decode(in, kTypes[in.u8() % 6]));
    const int polls = 1 + in.u8() % 16;
    HostThread &t = HostThread::get();
    t.start([&calls] {
        for (const HostCall &c : calls)
            Run(c, true);
    });
    // Polls that find nothing while the host thread is still at work do not
    // count, and none waits: the polls are to meet its calls.
    for (int i = 0; i < polls && !in.empty();) {
        if (PollOnce(&in).frame || t.done())
            ++i;
    }
    t.wait();
}

void SetWord(Reader &in)
{
    COM_INFO *ci = fuzz::Drv().comInfo;
    if (!ci)
        return;
    const qint32 v = in.number();
    switch (in.u8() % 7) {
    case 0:
        ci->maxUnits = v;
        break;
    case 1:
        ci->station = v;
        break;
    case 2:
        ci->retryLimit = v % 8;
        break;
    case 3:
        ci->retryCount = v;
        break;
    case 4:
        ci->multiStation = v & 1;
        break;
    case 5:
        ci->writeMode = (v & 1) ? 2 : v;
        break;
    default:
        ci->listDone = v;
        break;
    }
}

// Null pointers where the host passes records and arrays: nothing changes.
void NullCalls(Reader &in)
{
    Zentor_Electric &d = fuzz::Drv();
    const int reads = d.readList.size();
    const int writes = d.writeList.size();
    const int once = d.onceReadList.size();
    switch (in.u8() % 3) {
    case 0:
        FUZZ_CHECK(AddListReadVar(nullptr) == reads, "AddListReadVar(null)");
        break;
    case 1:
        FUZZ_CHECK(AddListWriteVar(nullptr) == writes, "AddListWriteVar(null)");
        break;
    default:
        FUZZ_CHECK(AddListOnceReadVar(nullptr) == 0, "AddListOnceReadVar(null)");
        break;
    }
    FUZZ_CHECK(d.readList.size() == reads && d.writeList.size() == writes && d.onceReadList.size() == once,
               "a null record changed a list");
}

// ---- The end of an input: the queues drain on a clean line, then one clean
// pass over the read list makes the image what the PLC holds.

// What the image must hold after the pass, per kind: the PLC's bytes of
// every element a good reply covered, the last reply winning.
struct Expected
{
    std::vector<quint8> bytes[kKindCount];
    std::vector<bool> covered[kKindCount];
};

int KindIndex(const QString &text)
{
    const RegisterKind *k = FindKind(text);
    return k ? k->index : -1;
}

// The first element (byte of bits, register) a read covers and how many;
// a bit kind's read starts at the byte that holds its first bit (numbers
// below 0 counted towards 0, as the frame's address is).
void ElementsOf(const Polled &r, const PlcKind &k, qint64 *first, qint64 *n)
{
    const qint32 s = r.var.startAddr;
    switch (k.unit) {
    case PlcUnit::Bit:
        *first = s / 8;
        *n = r.var.count;
        break;
    case PlcUnit::Word:
        *first = s;
        *n = r.var.count;
        break;
    case PlcUnit::DWord:
        *first = s;
        *n = r.var.count / 2;
        break;
    }
}

void CompareSingleStation(const std::vector<Polled> &reads)
{
    static Expected e;
    bool used[kKindCount] = {};
    for (const Polled &r : reads) {
        const PlcKind *k = support::FindPlcKind(r.var.regType);
        const int i = KindIndex(r.var.regType);
        const VirtualPlc *plc = PlcOf(r.var.station);
        FUZZ_CHECK(k && i >= 0 && plc, "a good reply from no PLC");
        const qint64 elements = k->unit == PlcUnit::Bit ? k->units / 8 : k->units;
        if (!used[i]) {
            used[i] = true;
            e.bytes[i].assign(size_t(elements * k->width()), 0);
            e.covered[i].assign(size_t(elements), false);
        }
        qint64 first = 0, n = 0;
        ElementsOf(r, *k, &first, &n);
        for (qint64 el = qMax<qint64>(first, 0); el < first + n && el < elements; ++el) {
            e.covered[i][size_t(el)] = true;
            for (int b = 0; b < k->width(); ++b)
                e.bytes[i][size_t(el * k->width() + b)] = plc->byteAt(support::PlcAddress(*k, el, b));
        }
    }
    for (int i = 0; i < kKindCount; ++i) {
        if (!used[i])
            continue;
        const RegisterKind &kind = KindTable()[i];
        const PlcKind &k = *support::FindPlcKind(QLatin1String(kind.text));
        QByteArray image;
        const qint32 units = k.unit == PlcUnit::DWord ? 2 * k.units : k.units;
        GetRegisterData(QLatin1String(kind.text), 0, 0, &image, units);
        for (size_t el = 0; el < e.covered[i].size(); ++el) {
            if (!e.covered[i][el])
                continue;
            for (int b = 0; b < (k.unit == PlcUnit::Bit ? 8 : k.width()); ++b) {
                const char want = k.unit == PlcUnit::Bit ? char((e.bytes[i][el] >> b) & 1)
                                                         : char(e.bytes[i][el * size_t(k.width()) + size_t(b)]);
                FUZZ_CHECK(image.at(int(el) * (k.unit == PlcUnit::Bit ? 8 : k.width()) + b) == want,
                           "after the clean pass %s element %d differs from the PLC", kind.text, int(el));
            }
        }
    }
}

void CompareMultiStation(const std::vector<Polled> &reads)
{
    for (const Polled &r : reads) {
        const PlcKind *k = support::FindPlcKind(r.var.regType);
        const VirtualPlc *plc = PlcOf(r.var.station);
        FUZZ_CHECK(k && plc, "a good reply from no PLC");
        qint64 first = 0, n = 0;
        ElementsOf(r, *k, &first, &n);
        // Blocks number their units (bits, 16-bit units) from 0 to INT_MAX.
        const qint64 perElement = k->unit == PlcUnit::Bit ? 8 : k->unit == PlcUnit::DWord ? 2 : 1;
        const qint64 from = qMax<qint64>(first, 0);
        const qint64 to = qMin<qint64>(first + n, (qint64(INT_MAX) + 1) / perElement);
        if (from >= to)
            continue;
        const qint64 start = k->unit == PlcUnit::Bit ? 8 * from : from;
        const qint64 units = perElement * (to - from);
        QByteArray image;
        GetRegisterData(r.var.regType, qint32(start), r.var.station, &image, qint32(units));
        FUZZ_CHECK(image == support::PlcValue(*plc, *k, start, units),
                   "after the clean pass station %d %s %d count %d differs from the PLC", int(r.var.station),
                   k->text, int(start), int(units));
    }
}

struct BlockShape
{
    QString kind;
    qint32 start, count, station;
    bool operator==(const BlockShape &o) const
    {
        return kind == o.kind && start == o.start && count == o.count && station == o.station;
    }
};

std::vector<BlockShape> Shapes(const QList<RW_VAR> &list)
{
    std::vector<BlockShape> out;
    for (const RW_VAR &v : list)
        out.push_back({v.regType, v.startAddr, v.count, v.station});
    return out;
}

void Settle()
{
    Zentor_Electric &d = fuzz::Drv();
    World &w = W();
    if (!d.comInfo)
        SetComInfo(&w.a);
    COM_INFO *ci = d.comInfo;
    // The oracles cost a transaction an entry: long queues and lists, which
    // the input's own polls work through, are left as they are.
    constexpr int kMostQueued = 48;
    constexpr int kMostBlocks = 96;
    if (d.writeList.size() + d.onceReadList.size() > kMostQueued)
        return;
    // A clean line needs no resends; a station nobody answers gives up at once.
    ci->retryCount = 0;
    ci->retryLimit = 0;
    // Every entry takes at most a few frames, each one try.
    constexpr int kDrainPolls = 20000;
    int polls = 0;
    while ((!d.writeList.isEmpty() || !d.onceReadList.isEmpty() || !d.protocolList.isEmpty()) &&
           polls++ < kDrainPolls)
        PollOnce(nullptr);
    FUZZ_CHECK(d.writeList.isEmpty() && d.onceReadList.isEmpty() && d.protocolList.isEmpty(),
               "the queues did not drain in %d polls", kDrainPolls);
    w.ledger.checkAllNoticed();

    if (d.readList.isEmpty() || d.readList.size() > kMostBlocks)
        return;
    const std::vector<BlockShape> before = Shapes(d.readList);
    std::vector<Polled> reads;
    const int blocks = d.readList.size();
    for (int started = 0; started < blocks || !d.protocolList.isEmpty();) {
        if (d.protocolList.isEmpty())
            ++started;
        const Polled r = PollOnce(nullptr);
        if (r.frame && r.rc == kResultGood)
            reads.push_back(r);
    }
    FUZZ_CHECK(Shapes(d.readList) == before, "the read list is in another order after a pass");
    if (ci->multiStation != 0)
        CompareMultiStation(reads);
    else
        CompareSingleStation(reads);
}

void StartInput(Reader &in)
{
    World &w = W();
    fuzz::ResetDriver();
    w.ledger.clear();
    fuzz::DefaultInfo(w.a, 9);
    fuzz::DefaultInfo(w.b, 11);
    w.b.maxUnits = 3;
    w.b.multiStation = 1;
    w.b.retryLimit = 0;
    // The PLCs are built once and put back to zero when an input used them.
    static const VirtualPlc kBlank;
    for (int s = 0; s < kStations; ++s) {
        if (w.touched[s]) {
            w.plc[s] = kBlank;
            w.plc[s].setStation(quint8(s));
            w.touched[s] = false;
        }
        const int n = in.u8() % 16;
        for (int i = 0; i < n; ++i) {
            const quint16 at = in.u16();
            w.plc[s].setByte(at, in.u8());
            w.touched[s] = true;
        }
    }
    static const FaultSet kAll = allFaults();
    const quint16 seed = in.u16();
    w.plan = FaultPlan(seed, double(in.u8() % 5) / 8.0, kAll, std::chrono::milliseconds(5));
    const uint8_t line = in.u8();
    w.requestNoise = line & 1;
    w.nullReplies = line & 2;
    w.nextId = kFirstOwnId;
    w.lastKey = Key{1, kFirstOwnId};
    // Some hosts register before they hand over their record.
    if (!in.flag())
        SetComInfo(&w.a);
    RegistCallBackFuncIntf(&OnNotice, 0);
    w.callbackOn = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    World &w = W();
    StartInput(in);

    int steps = 0;
    while (!in.empty() && steps++ < 64) {
        switch (in.u8() % 16) {
        case 0:
            SetWord(in);
            break;
        case 1: {
            const uint8_t r = in.u8() % 3;
            SetComInfo(r == 0 ? &w.a : r == 1 ? &w.b : nullptr);
            break;
        }
        case 2: {
            const bool on = in.flag();
            RegistCallBackFuncIntf(on ? &OnNotice : nullptr, in.u8());
            if (!on)
                w.ledger.relaxAll();
            w.callbackOn = on;
            break;
        }
        case 3:
            Run(Decode(in, HostCall::CyclicRead), false);
            break;
        case 4:
            Run(Decode(in, HostCall::QueueWrite), false);
            break;
        case 5:
            Run(Decode(in, HostCall::OnceRead), false);
            break;
        case 6:
            Run(Decode(in, HostCall::Rebuild), false);
            break;
        case 7:
            Run(Decode(in, HostCall::Read), false);
            break;
        case 8:
            Run(Decode(in, HostCall::Write), false);
            break;
        case 9: {
            static char area[16];
            void *to = in.flag() ? area : nullptr;
            const qint32 p1 = in.i32();
            FlashLocalRegister(to, p1, in.i32());
            break;
        }
        case 10:
            NullCalls(in);
            break;
        case 11: {
            // The host's request number a few short of its wrap-around.
            fuzz::SetLastHostRequest(INT_MAX - 1 - in.u8() % 4);
            break;
        }
        case 12:
            TwoThreads(in);
            break;
        case 13: {
            // The PLC's own program changes some of its memory.
            const int s = in.u8() % kStations;
            const int n = 1 + in.u8() % 8;
            const quint16 at = in.u16();
            for (int i = 0; i < n; ++i)
                w.plc[s].setByte(quint16(at + i), in.u8());
            w.touched[s] = true;
            break;
        }
        default:
            Poll(in);
            break;
        }
        fuzz::CheckListBounds();
    }
    Settle();

    SetComInfo(nullptr);
    fuzz::ResetDriver();
    // What the input made is freed with it, so libFuzzer sees no leak.
    w.ledger.clear();
    w.plan = FaultPlan();
    return 0;
}
