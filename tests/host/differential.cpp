// SPDX-License-Identifier: MIT
// The differential check for a change of the library's inside: two builds,
// loaded side by side as a host loads them, get the same calls and the same
// replies (good and faulty), and everything a host can observe is compared
// after every step: results, frames, the host's records as the driver left
// them, COM_INFO, notices, the exported object's lists, counters and
// register image, the address services' texts.
//
//   ZENTOR_OLD_LIBRARY=old/libZentor_Electric.so.1 host_differential \
//       [--gtest_filter=...]
//   ZENTOR_DIFF_STEPS (default 200000), ZENTOR_DIFF_SEEDS (default 8),
//   ZENTOR_DIFF_FIRST_SEED (default 1: seeds 1 to 8; several processes with
//   one seed each run side by side)
//
// The plain run changes no station block in place and must find no
// difference but the mends of the lists' cap and of failed parts
// (DifferentialMends.h): where the old build differs as such a mend says,
// the step is counted, the old build's results, lists, image and notices are
// set to what the mend makes of them, and the run goes on; any other
// difference fails it. HostEditsBlocksInPlace does change blocks in place
// (renumbers, moves, clears and refills blocks, as the host may): there the
// two may differ only in steps after such an edit, the fix of the
// station-block lookup, and the count is printed.
#include "DifferentialMends.h"
#include "HostApi.h"

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

using namespace host;

namespace {

std::vector<Notice> g_notices[2];
void NoticeOld(qint32 a, qint32 b, qint32 c, qint32 d) { g_notices[0].push_back({a, b, c, d}); }
void NoticeNew(qint32 a, qint32 b, qint32 c, qint32 d) { g_notices[1].push_back({a, b, c, d}); }
const Callback kCallbacks[2] = {&NoticeOld, &NoticeNew};

long EnvNumber(const char *name, long fallback)
{
    const char *v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

std::string Text(const QString &s) { return s.toStdString(); }

std::string Text(const QByteArray &b) { return b.toHex().toStdString(); }

std::string Text(const RW_VAR &v)
{
    std::ostringstream o;
    o << v.reqType << ',' << v.reqId << ',' << v.rwFlag << ',' << v.comParam1 << ',' << v.comParam2 << ','
      << v.userData << ',' << Text(v.regType) << ',' << Text(v.regText) << ',' << v.userData2 << ','
      << v.startAddr << ',' << v.station << ',' << v.count << ',' << v.bitOffset << ',' << v.bitCount << ','
      << Text(v.data);
    return o.str();
}

std::string Text(const Protocol &p)
{
    std::ostringstream o;
    o << Text(p.frame) << ' ' << p.frameLen << ' ' << p.replyLen << ' ' << p.dataPos << ' ' << p.dataLen << " ["
      << Text(p.var) << "] " << p.spare1 << ' ' << p.spare2 << ' ' << p.spare3;
    return o.str();
}

// Every observable of one driver, one line each, the register image as one
// line per area.
std::vector<std::string> Observe(const DriverObject &d, const ComInfo &info, const std::vector<Notice> &notices)
{
    std::vector<std::string> out;
    std::ostringstream head;
    head << "localReg " << d.localRegArea << ' ' << d.localRegParam1 << ' ' << d.localRegParam2 << " comInfo "
         << (d.comInfo != nullptr) << " comMode " << d.comMode << " writeCount " << d.writeCount << " onceReadCount "
         << d.onceReadCount << " readCount " << d.readCount << " comFailed " << d.comFailed << " callback "
         << (d.callBackFunc != nullptr) << ' ' << d.callBackParam;
    out.push_back(head.str());
    out.push_back("curVar " + Text(d.curVar));
    for (const auto *list : {&d.readList, &d.writeList, &d.onceReadList, &d.spareList}) {
        out.push_back("list of " + std::to_string(list->size()));
        for (const RW_VAR &v : *list)
            out.push_back(Text(v));
    }
    out.push_back("pending " + std::to_string(d.protocolList.size()));
    for (const Protocol &p : d.protocolList)
        out.push_back(Text(p));
    out.push_back("blocks " + std::to_string(d.extendList.size()));
    for (const EXTENDVAR &b : d.extendList)
        out.push_back(std::to_string(b.station) + ' ' + Text(b.regType) + ' ' + std::to_string(b.startAddr) + ' ' +
                      Text(b.data));
    // The register image as one line, cheap to compare: its bytes are
    // written out only where the two differ.
    const char *image = reinterpret_cast<const char *>(d.xArea);
    const char *imageEnd = reinterpret_cast<const char *>(d.cv32Area + 56);
    out.push_back(std::string(image, size_t(imageEnd - image)));
    std::ostringstream words;
    for (qint32 w : info.w)
        words << w << ' ';
    out.push_back("COM_INFO " + words.str());
    out.push_back("notices " + std::to_string(notices.size()));
    for (const Notice &n : notices)
        out.push_back(std::to_string(n.port) + ' ' + std::to_string(n.reqType) + ' ' + std::to_string(n.reqId) + ' ' +
                      std::to_string(n.status));
    return out;
}

class Differential
{
public:
    Differential(const QString &oldLibrary, quint64 seed, bool editBlocks)
        : m_rng(seed), m_editBlocks(editBlocks)
    {
        m_drv[0].reset(new Driver(oldLibrary));
        m_drv[1].reset(new Driver());
        g_notices[0].clear();
        g_notices[1].clear();
        for (ComInfo &info : m_info) {
            std::memset(&info, 0, sizeof info);
            info[ComInfo::MaxUnits] = 16;
            info[ComInfo::Station] = 1;
            info[ComInfo::RetryLimit] = 2;
            info[ComInfo::WriteMode] = 2;
            info[ComInfo::PortId] = 5;
        }
        if (editBlocks) {
            // The blocks are where values live.
            for (ComInfo &info : m_info)
                info[ComInfo::MultiStation] = 1;
        }
        for (int i = 0; i < 2; ++i) {
            m_drv[i]->SetComInfo(&m_info[i]);
            m_drv[i]->RegistCallBackFuncIntf(kCallbacks[i], 7);
        }
    }

    bool ready() const { return m_drv[0]->driverObject && m_drv[1]->driverObject; }

    // Runs `steps` steps; returns the number of steps whose observables
    // differed (each reported, the first few in full).
    long run(long steps)
    {
        long differing = 0;
        for (m_step = 0; m_step < steps; ++m_step) {
            const std::string what = step();
            if (!compare(what)) {
                ++differing;
                if (!m_editBlocks || !m_edited)
                    return differing;  // a difference no fix explains: stop at the first
                resync();
            }
        }
        return differing;
    }

    long edits() const { return m_edits; }
    long capRefusals() const { return m_capRefusals; }
    long failedNotices() const { return m_failedNotices; }

private:
    int below(int n) { return int(m_rng() % quint64(n)); }
    bool chance(int percent) { return below(100) < percent; }

    QString kind()
    {
        static const char *const kTexts[] = {"X", "Y", "M", "SM", "S", "T", "C", "D", "SD", "TV", "CV", "32CV"};
        const int k = below(100);
        if (k < 90)
            return QString::fromLatin1(kTexts[below(12)]);
        if (k < 95)
            return QStringLiteral("D_bit");
        static const char *const kOthers[] = {"d", "", "Q", "D ", "32cv", "DD"};
        return QString::fromLatin1(kOthers[below(6)]);
    }

    qint32 start()
    {
        const int k = below(100);
        if (k < 85)
            return below(48);
        if (k < 92)
            return below(10000);
        if (k < 96)
            return -below(20) - 1;
        return qint32(m_rng());
    }

    qint32 count()
    {
        const int k = below(100);
        if (k < 80)
            return below(24);
        if (k < 92)
            return below(600);
        if (k < 99)
            return -below(5) - 1;
        return below(70000);
    }

    RW_VAR var(int rwFlag)
    {
        RW_VAR v;
        v.reqType = below(13);
        v.reqId = below(6);
        v.rwFlag = chance(95) ? rwFlag : below(4);
        v.comParam1 = below(3);
        v.comParam2 = below(3);
        v.userData = below(100);
        v.regType = kind();
        v.regText = QString::number(below(50));
        v.userData2 = below(100);
        v.startAddr = start();
        v.station = below(4);
        v.count = count();
        v.bitOffset = below(3);
        v.bitCount = below(3);
        const int bytes = qBound(0, v.count, 64) * (chance(80) ? 2 : 1);
        for (int i = 0; i < bytes; ++i)
            v.data.append(char(chance(70) ? below(2) : below(256)));
        return v;
    }

    QByteArray hexChars(int n)
    {
        QByteArray d;
        for (int i = 0; i < n; ++i) {
            const int k = below(100);
            d.append(k < 85 ? "0123456789ABCDEF"[below(16)] : k < 93 ? "abcdef"[below(6)] : char(below(256)));
        }
        return d;
    }

    // A reply to the frame: mostly good, else one of the faults a line has.
    QByteArray reply(const Protocol &p)
    {
        const int k = below(100);
        const int dataChars = qMax(0, p.replyLen - 10);
        if (k < 62)
            return Reply(hexChars(dataChars));
        if (k < 70)
            return QByteArray();
        if (k < 74)
            return Reply(hexChars(dataChars)).left(qMax(0, p.replyLen - 1 - below(5)));
        if (k < 78)
            return Reply(hexChars(dataChars + 1 + below(4)));
        if (k < 83) {
            QByteArray r = Reply(hexChars(dataChars));
            r[r.size() - 1] = char(r.at(r.size() - 1) ^ 1);
            return r;
        }
        if (k < 87)
            return QByteArray(1, char(0x15));
        if (k < 91) {
            QByteArray r = Reply(hexChars(dataChars));
            r[below(r.size())] = char(below(256));
            return r;
        }
        QByteArray r;
        for (int i = below(20); i > 0; --i)
            r.append(char(below(256)));
        return r;
    }

    EXTENDVAR block()
    {
        EXTENDVAR b;
        b.station = below(4);
        b.regType = kind();
        b.startAddr = below(48);
        b.data = QByteArray(below(5), char(below(256)));
        return b;
    }

    // One step on both drivers; returns what it did, for the report.
    std::string step()
    {
        Driver &o = *m_drv[0];
        Driver &n = *m_drv[1];
        // Long lists only slow the comparison down: the host empties them
        // now and then, on both alike.
        for (auto &d : m_drv) {
            DriverObject &obj = d->object();
            for (QList<RW_VAR> *l : {&obj.readList, &obj.writeList, &obj.onceReadList}) {
                if (l->size() > 300)
                    l->clear();
            }
            if (obj.extendList.size() > 3000)
                obj.extendList.clear();
        }
        m_failed.forgetEmpty(n.object());
        const std::string what = act(o, n);
        m_failed.forgetEmpty(n.object());
        return what;
    }

    // The sizes and heads of the write list (0) and the one-shot list (1).
    struct Heads
    {
        int size[2];
        RequestKey head[2];
    };
    static const QList<RW_VAR> &ListOf(const DriverObject &d, int list) { return list ? d.onceReadList : d.writeList; }
    static Heads HeadsOf(const DriverObject &d)
    {
        Heads h;
        for (int l = 0; l < 2; ++l) {
            const QList<RW_VAR> &list = ListOf(d, l);
            h.size[l] = list.size();
            h.head[l] = list.isEmpty() ? RequestKey{0, 0} : KeyOf(list.first());
        }
        return h;
    }

    // After a call that may have finished the head of a list (list -1: of
    // either, as ComCommunication drops an entry it has no frame for): a head
    // given up marks its request unless it was the last part; the last part
    // of a request with a failed part is noticed with 2 by the new build.
    void finished(const Heads &before, int only, bool givenUp, size_t oldNotices)
    {
        const DriverObject &d = m_drv[1]->object();
        for (int l = 0; l < 2; ++l) {
            if ((only >= 0 && l != only) || before.size[l] == 0 || ListOf(d, l).size() != before.size[l] - 1)
                continue;
            const RequestKey key = before.head[l];
            const bool last = !Holds(ListOf(d, l), key);
            if (!last) {
                if (givenUp)
                    m_failed.mark(l, key);
                continue;
            }
            const bool failed = givenUp || m_failed.marked(l, key);
            m_failed.clear(l, key);
            if (!failed || g_notices[0].size() != oldNotices + 1)
                continue;
            Notice &notice = g_notices[0].back();
            if (notice.reqType == key.first && notice.reqId == key.second && notice.status == 1) {
                notice.status = 2;
                ++m_failedNotices;
            }
        }
    }

    // A write the new build refused at the cap: the old one queued what fitted
    // and (with the line failing) stored it; it takes the state the refusal
    // leaves, and the new build's next request number catches up with the
    // one the old build used.
    void refusedHostWrite(int listBefore)
    {
        DriverObject &o = m_drv[0]->object();
        DriverObject &n = m_drv[1]->object();
        while (o.writeList.size() > listBefore)
            o.writeList.removeLast();
        m_results.first = 0;
        if (n.comFailed) {
            copyImage(n, o);
            o.extendList = n.extendList;
        }
        const bool full = n.writeList.size() >= kListCap;
        RW_VAR saved;
        if (full)
            saved = n.writeList.takeLast();
        QByteArray v(2, '\0');
        if (m_drv[1]->SetRegisterData(QStringLiteral("D"), 0, 1, &v, 1) > 0)
            n.writeList.removeLast();
        else
            ADD_FAILURE() << "no room for the request number's write";
        copyImage(o, n);
        n.extendList = o.extendList;
        if (full)
            n.writeList.append(saved);
        ++m_capRefusals;
    }

    static void copyImage(const DriverObject &from, DriverObject &to)
    {
        const char *begin = reinterpret_cast<const char *>(from.xArea);
        const char *end = reinterpret_cast<const char *>(from.cv32Area + 56);
        std::memcpy(to.xArea, begin, size_t(end - begin));
    }

    std::string act(Driver &o, Driver &n)
    {
        const int k = below(1000);
        if (k < 420) {
            const bool picks = n.object().protocolList.isEmpty();
            Heads before = HeadsOf(n.object());
            size_t notices = g_notices[0].size();
            Protocol *po = o.ComCommunication();
            Protocol *pn = n.ComCommunication();
            if (picks)
                finished(before, -1, true, notices);
            m_results = {po != nullptr, pn != nullptr};
            if (!po || !pn)
                return "ComCommunication";
            m_texts = {Text(*po), Text(*pn)};
            QByteArray r = reply(*pn);
            QByteArray r2 = r;
            const int mode = n.object().comMode;
            before = HeadsOf(n.object());
            notices = g_notices[0].size();
            m_results = {o.DataCom(&r), n.DataCom(&r2)};
            if (mode == 1 || mode == 2)
                finished(before, mode - 1, m_results.second > 1, notices);
            return "poll " + Text(r);
        }
        if (k < 470) {
            RW_VAR a = var(0), b = a;
            m_results = {o.AddListReadVar(&a), n.AddListReadVar(&b)};
            m_texts = {Text(a), Text(b)};
            return "AddListReadVar";
        }
        if (k < 530) {
            RW_VAR a = var(1), b = a;
            const bool refused = b.count >= 0 && n.object().writeList.size() >= kListCap;
            const bool queued = Holds(n.object().writeList, KeyOf(b));
            m_results = {o.AddListWriteVar(&a), n.AddListWriteVar(&b)};
            m_texts = {Text(a), Text(b)};
            if (refused && m_results == std::make_pair(kListCap, 0)) {
                m_results.first = 0;
                ++m_capRefusals;
                if (queued)
                    m_failed.mark(0, KeyOf(b));
            }
            return "AddListWriteVar";
        }
        if (k < 555) {
            QList<Keyboard> keys;
            for (int i = below(30); i > 0; --i) {
                Keyboard kb;
                kb.regType = kind();
                kb.addrText = QString::number(below(100));
                kb.startAddr = start();
                kb.count = count();
                keys.append(kb);
            }
            QList<Keyboard> keys2 = keys;
            const bool none = chance(3);
            m_results = {o.ReCreatReadVarList(none ? nullptr : &keys), n.ReCreatReadVarList(none ? nullptr : &keys2)};
            return "ReCreatReadVarList";
        }
        if (k < 625) {
            RW_VAR a = var(0), b = a;
            const QList<RW_VAR> &list = n.object().onceReadList;
            const int size = list.size();
            const bool refused = size + OneShotPieces(m_info[1], b, list) > kListCap;
            const bool queued = Holds(list, KeyOf(b));
            m_results = {o.AddListOnceReadVar(&a), n.AddListOnceReadVar(&b)};
            m_texts = {Text(a), Text(b)};
            if (refused && m_results == std::make_pair(kListCap, 0) && list.size() == size) {
                QList<RW_VAR> &old = o.object().onceReadList;
                while (old.size() > size)
                    old.removeLast();
                m_results.first = 0;
                ++m_capRefusals;
                if (queued)
                    m_failed.mark(1, KeyOf(b));
            }
            return "AddListOnceReadVar";
        }
        if (k < 725) {
            const QString kd = kind();
            const qint32 s = start(), st = below(4), c = count();
            QByteArray v;
            for (int i = qBound(0, c, 300) * 2 - below(3); i > 0; --i)
                v.append(char(chance(60) ? below(2) : below(256)));
            QByteArray v2 = v;
            const int size = n.object().writeList.size();
            const qint64 records = HostWriteRecords(m_info[1], kd, c);
            m_results = {o.SetRegisterData(kd, s, st, &v, c), n.SetRegisterData(kd, s, st, &v2, c)};
            m_texts = {Text(v), Text(v2)};
            if (records > 0 && size + records > kListCap && m_results == std::make_pair(kListCap, 0) &&
                n.object().writeList.size() == size)
                refusedHostWrite(size);
            return "SetRegisterData " + Text(kd);
        }
        if (k < 835) {
            QString kd = kind();
            qint32 s = start(), st = below(4), c = count();
            if (m_edited && chance(50)) {
                // Where the host just put a block.
                kd = m_editedKind;
                s = m_editedStart;
                st = m_editedStation;
                c = 1 + below(3);
            }
            QByteArray out(below(8), char(below(256)));
            QByteArray out2 = out;
            m_results = {o.GetRegisterData(kd, s, st, &out, c), n.GetRegisterData(kd, s, st, &out2, c)};
            m_texts = {Text(out), Text(out2)};
            return "GetRegisterData " + Text(kd);
        }
        if (k < 880) {
            const QString kd = kind();
            const QString text = chance(80) ? QString::number(start()) : QString::fromLatin1(hexChars(below(5)));
            qint32 n1 = -7, n2 = -7;
            const qint32 span = below(10), lang = below(3), type = below(3);
            const QString m1 = o.CheckAddrCorrect(kd, text, &n1, span, lang, type);
            const QString m2 = n.CheckAddrCorrect(kd, text, &n2, span, lang, type);
            m_texts = {Text(m1) + ' ' + std::to_string(n1) + ' ' + std::to_string(o.AddrStringToInt(kd, text)),
                       Text(m2) + ' ' + std::to_string(n2) + ' ' + std::to_string(n.AddrStringToInt(kd, text))};
            return "CheckAddrCorrect";
        }
        if (k < 910) {
            const QString kd = kind();
            const qint32 s = start(), copies = below(40) - 2, stepBy = below(40) - 10, lang = below(3);
            QStringList t1, t2;
            QVector<qint32> v1, v2;
            const QString m1 = o.AddrMutilCopy(kd, s, copies, stepBy, t1, v1, lang);
            const QString m2 = n.AddrMutilCopy(kd, s, copies, stepBy, t2, v2, lang);
            m_texts = {Text(m1) + Text(t1.join(QLatin1Char(','))) + std::to_string(v1.size()),
                       Text(m2) + Text(t2.join(QLatin1Char(','))) + std::to_string(v2.size())};
            if (v1 != v2)
                m_texts.second += " (numbers differ)";
            return "AddrMutilCopy";
        }
        if (k < 925) {
            // The host answers for its area's size: called only where the
            // pending frame's registers fall into it.
            const QList<Protocol> &pending = n.object().protocolList;
            if (!pending.isEmpty() && (pending.first().var.startAddr < 0 || pending.first().var.startAddr > 58))
                return "no SpecialRegisterSave";
            QByteArray r = Reply(hexChars(4 * below(6)));
            QByteArray r2 = r;
            o.SpecialRegisterSave(&r, m_special[0]);
            n.SpecialRegisterSave(&r2, m_special[1]);
            m_texts = {Text(QByteArray::fromRawData(reinterpret_cast<const char *>(m_special[0]), sizeof m_special[0])),
                       Text(QByteArray::fromRawData(reinterpret_cast<const char *>(m_special[1]), sizeof m_special[1]))};
            return "SpecialRegisterSave";
        }
        if (k < 960) {
            const int word = std::vector<int>{4, 6, 7, 9, 14, 15, 16, 18}[size_t(below(m_editBlocks ? 3 : 8))];
            const qint32 value = word == 4 ? below(40) - 2 : word == 9 || word == 16 ? below(3) : below(6);
            for (ComInfo &info : m_info)
                info.w[word] = value;
            return "COM_INFO word " + std::to_string(word);
        }
        if (k < 970) {
            const bool on = chance(80);
            const quint32 param = quint32(below(9));
            for (int i = 0; i < 2; ++i)
                m_drv[i]->RegistCallBackFuncIntf(on ? kCallbacks[i] : nullptr, param);
            return "RegistCallBackFuncIntf";
        }
        if (k < 975) {
            static int area;
            const qint32 a = below(9), b = below(9);
            o.FlashLocalRegister(&area, a, b);
            n.FlashLocalRegister(&area, a, b);
            return "FlashLocalRegister";
        }
        if (k < 990) {
            // Edits any host may make, which change the list's size.
            const EXTENDVAR b = block();
            const bool front = chance(50);
            for (auto &d : m_drv) {
                QList<EXTENDVAR> &l = d->object().extendList;
                front ? l.prepend(b) : l.append(b);
            }
            return "extendList grows";
        }
        if (!m_editBlocks)
            return "nothing";
        // Edits in place, the list's size kept: the fixed lookup finds the
        // blocks under their keys as they are now.
        const int how = below(4);
        const EXTENDVAR b = block();
        const qint32 value = below(48), station = below(4);
        int at = -1;
        for (auto &d : m_drv) {
            QList<EXTENDVAR> &l = d->object().extendList;
            if (l.isEmpty())
                return "no block to edit";
            if (at < 0)
                at = below(l.size());
            if (how == 0)
                l[at].startAddr = value;
            else if (how == 1)
                l[at].station = station;
            else if (how == 2)
                l[at].regType = b.regType;
            else {
                const int size = l.size();
                l.clear();
                for (int i = 0; i < size; ++i)
                    l.append(b);
                l[0].startAddr = value;
            }
        }
        const EXTENDVAR &e = m_drv[1]->object().extendList.at(at);
        m_editedKind = e.regType;
        m_editedStart = e.regType == QLatin1String("32CV") ? e.startAddr / 2 : e.startAddr;
        m_editedStation = e.station;
        m_edited = true;
        ++m_edits;
        return "extendList edited in place";
    }

    bool compare(const std::string &what)
    {
        bool same = m_results.first == m_results.second && m_texts.first == m_texts.second;
        const auto a = Observe(m_drv[0]->object(), m_info[0], g_notices[0]);
        const auto b = Observe(m_drv[1]->object(), m_info[1], g_notices[1]);
        same = same && a == b;
        if (!same && (m_reported < 5 && (!m_editBlocks || !m_edited))) {
            ++m_reported;
            std::ostringstream o;
            o << "step " << m_step << " (" << what << "): results " << m_results.first << " / " << m_results.second
              << "\n  old: " << m_texts.first << "\n  new: " << m_texts.second;
            for (size_t i = 0; i < qMin(a.size(), b.size()); ++i) {
                if (a[i] != b[i]) {
                    size_t at = 0;
                    while (at < a[i].size() && at < b[i].size() && a[i][at] == b[i][at])
                        ++at;
                    const size_t from = at > 40 ? at - 40 : 0;
                    o << "\n  first differing observable, from character " << from << ":\n  old: "
                      << Text(QByteArray::fromStdString(a[i].substr(from, 120))) << "\n  new: "
                      << Text(QByteArray::fromStdString(b[i].substr(from, 120)));
                    break;
                }
            }
            if (a.size() != b.size())
                o << "\n  observables: " << a.size() << " / " << b.size();
            ADD_FAILURE() << o.str();
        }
        m_results = {0, 0};
        m_texts = {};
        return same;
    }

    // After a difference the fix explains, both drivers start over alike.
    void resync()
    {
        for (auto &d : m_drv) {
            d->object().extendList.clear();
            d->object().protocolList.clear();
        }
        m_edited = false;
    }

    std::mt19937_64 m_rng;
    FailedParts m_failed;
    long m_capRefusals = 0;
    long m_failedNotices = 0;
    bool m_editBlocks;
    bool m_edited = false;
    QString m_editedKind;
    qint32 m_editedStart = 0;
    qint32 m_editedStation = 0;
    long m_edits = 0;
    long m_step = 0;
    int m_reported = 0;
    std::unique_ptr<Driver> m_drv[2];
    ComInfo m_info[2];
    quint16 m_special[2][64] = {};
    std::pair<qint32, qint32> m_results{0, 0};
    std::pair<std::string, std::string> m_texts;
};

QString OldLibrary()
{
    const char *path = std::getenv("ZENTOR_OLD_LIBRARY");
    return path ? QString::fromLocal8Bit(path) : QString();
}

}  // namespace

TEST(Differential, SameCallsSameRepliesSameObservables)
{
    const QString old = OldLibrary();
    if (old.isEmpty())
        GTEST_SKIP() << "set ZENTOR_OLD_LIBRARY to the library to compare with";
    const long steps = EnvNumber("ZENTOR_DIFF_STEPS", 200000);
    const long seeds = EnvNumber("ZENTOR_DIFF_SEEDS", 8);
    const long first = EnvNumber("ZENTOR_DIFF_FIRST_SEED", 1);
    long refusals = 0, failed = 0;
    for (long seed = first; seed < first + seeds; ++seed) {
        Differential diff(old, quint64(seed), false);
        ASSERT_TRUE(diff.ready());
        EXPECT_EQ(diff.run(steps), 0) << "seed " << seed;
        refusals += diff.capRefusals();
        failed += diff.failedNotices();
    }
    std::printf("differential: %ld seeds x %ld steps; where the builds differ as the mends say: %ld calls refused "
                "at the lists' cap, %ld notices with status 2 for a request with a failed part\n",
                seeds, steps, refusals, failed);
}

TEST(Differential, HostEditsBlocksInPlace)
{
    const QString old = OldLibrary();
    if (old.isEmpty())
        GTEST_SKIP() << "set ZENTOR_OLD_LIBRARY to the library to compare with";
    const long steps = EnvNumber("ZENTOR_DIFF_STEPS", 200000);
    const long seeds = EnvNumber("ZENTOR_DIFF_SEEDS", 8);
    const long first = EnvNumber("ZENTOR_DIFF_FIRST_SEED", 1);
    long edits = 0, differing = 0, refusals = 0, failed = 0;
    for (long seed = first; seed < first + seeds; ++seed) {
        Differential diff(old, quint64(1000 + seed), true);
        ASSERT_TRUE(diff.ready());
        differing += diff.run(steps);
        edits += diff.edits();
        refusals += diff.capRefusals();
        failed += diff.failedNotices();
    }
    std::printf("differential with in-place edits: %ld seeds x %ld steps, %ld edits, %ld steps differing "
                "(all after an edit); as the mends say: %ld calls refused at the lists' cap, %ld notices with "
                "status 2\n",
                seeds, steps, edits, differing, refusals, failed);
}
