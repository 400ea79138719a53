// SPDX-License-Identifier: MIT
#include "Freshness.h"

#include "ValueTypes.h"

Freshness::Freshness(const QList<Address> &variables) : m_variables(variables)
{
    for (const Address &a : variables)
        m_registers.append(QVector<Register>(a.count));
}

template <typename F>
void Freshness::each(const RW_VAR &v, F f)
{
    const KindInfo *kind = findKind(v.regType);
    if (!kind || v.count <= 0)
        return;
    // A read of bits counts bytes; a write of bits is one bit a record;
    // words count 16-bit units, two a "32CV" register.
    const qint64 first = v.startAddr;
    const qint64 registers = kind->isBit() ? (v.rwFlag == 0 ? 8 * qint64(v.count) : qint64(v.count))
                                           : qint64(v.count) / kind->unitsPerRegister();
    const qint64 last = first + registers - 1;
    for (int i = 0; i < m_variables.size(); ++i) {
        const Address &a = m_variables.at(i);
        // A frame carries the registers of its own station only (a variable
        // not given a station yet is the run's one).
        if (a.kind != v.regType || (a.station >= 0 && a.station != v.station))
            continue;
        QVector<Register> &regs = m_registers[i];
        for (int k = 0; k < regs.size(); ++k) {
            const qint64 n = qint64(a.start) + k;
            if (n >= first && n <= last)
                f(regs[k]);
        }
    }
}

void Freshness::read(const RW_VAR &v, bool good, quint64 answerId, int code, bool nak)
{
    each(v, [&](Register &r) {
        if (good) {
            r = Register{Why::Fresh, answerId, 0, false};
            return;
        }
        // A failed read makes good news stale and leaves other news as it
        // was: a register being written stays so.
        if (r.why == Why::Fresh)
            r = Register{Why::ReadFailed, 0, code, nak};
        else if (r.why == Why::ReadFailed || r.why == Why::NotRead)
            r.code = code, r.nak = nak;
    });
}

void Freshness::writing(const RW_VAR &v)
{
    each(v, [](Register &r) { r = Register{Why::Writing, 0, 0, false}; });
}

void Freshness::written(const RW_VAR &v)
{
    each(v, [](Register &r) { r = Register{Why::WrittenNotReadBack, 0, 0, false}; });
}

void Freshness::writeFailed(const RW_VAR &v, bool unknown, int code, bool nak)
{
    each(v, [&](Register &r) { r = Register{unknown ? Why::WriteUnknown : Why::WriteRefused, 0, code, nak}; });
}

void Freshness::withdrawn(const RW_VAR &v)
{
    if (v.rwFlag == 1) {
        each(v, [](Register &r) { r = Register{Why::WriteUnknown, 0, 0, false}; });
        return;
    }
    each(v, [](Register &r) {
        if (r.why == Why::Fresh)
            r = Register{Why::Withdrawn, 0, 0, false};
    });
}

void Freshness::lineLost(const QString &reason)
{
    m_lostReason = reason;
    for (QVector<Register> &regs : m_registers) {
        for (Register &r : regs)
            r = Register{Why::LineLost, 0, 0, false};
    }
}

Freshness::Why Freshness::why(int i, quint64 atRiskFrom) const
{
    const Address &a = m_variables.at(i);
    const QVector<Register> &regs = m_registers.at(i);
    for (const Register &r : regs) {
        if (r.why == Why::NotRead)
            return Why::NotRead;
    }
    for (const Register &r : regs) {
        if (r.why != Why::Fresh)
            return r.why;
    }
    const int perValue = a.values > 0 ? regs.size() / a.values : 1;
    for (int v = 0; perValue > 1 && v < a.values; ++v) {
        for (int k = 1; k < perValue; ++k) {
            if (regs.at(v * perValue + k).answerId != regs.at(v * perValue).answerId)
                return Why::Torn;
        }
    }
    for (const Register &r : regs) {
        if (atRiskFrom != 0 && r.answerId >= atRiskFrom)
            return Why::AtRisk;
    }
    return Why::Fresh;
}

VariableState Freshness::state(int i, quint64 atRiskFrom) const
{
    const Why w = why(i, atRiskFrom);
    VariableState s;
    s.state = w == Why::Fresh ? VariableState::Fresh : w == Why::NotRead ? VariableState::NotRead
                                                                         : VariableState::Stale;
    if (w != Why::Fresh) {
        for (const Register &r : m_registers.at(i)) {
            if (r.why == w) {
                s.code = r.code;
                s.nak = r.nak;
                break;
            }
        }
        // A failed read says itself through its code.
        if (w != Why::NotRead && !(w == Why::ReadFailed && s.code))
            s.reason = words(w);
        if (w == Why::LineLost && !m_lostReason.isEmpty())
            s.reason = QStringLiteral("line lost: ") + m_lostReason;
    }
    return s;
}

QString Freshness::words(Why why)
{
    switch (why) {
    case Why::NotRead: return QStringLiteral("not read yet");
    case Why::Fresh: return QString();
    case Why::ReadFailed: return QStringLiteral("its last read failed");
    case Why::Withdrawn: return QStringLiteral("the answer that carried it may have been a copy of another");
    case Why::Writing: return QStringLiteral("a write of it is on its way");
    case Why::WrittenNotReadBack: return QStringLiteral("written, not read back yet");
    case Why::WriteRefused: return QStringLiteral("its write was refused");
    case Why::WriteUnknown: return QStringLiteral("its write's outcome is unknown");
    case Why::Torn: return QStringLiteral("its halves came in two answers");
    case Why::AtRisk: return QStringLiteral("the line brings copies, and its answer may yet turn out one");
    case Why::LineLost: return QStringLiteral("the line was lost");
    }
    return QString();
}
