// SPDX-License-Identifier: MIT
#include "LineOracle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace linesoak {

namespace {

qint64 littleEndian(const QByteArray &bytes, int size)
{
    quint64 v = 0;
    for (int k = size - 1; k >= 0; --k)
        v = (v << 8) | quint8(bytes.at(k));
    return qint64(v);
}

// How far around a wrong value's window a finding shows what the PLC held.
constexpr std::chrono::seconds Around{2};

}  // namespace

quint16 Variable::address(int i) const
{
    switch (type) {
    case Type::Bit: return quint16(first.byteAddress + (first.bit + i) / 8);
    case Type::U16:
    case Type::S16: return quint16(first.byteAddress + 2 * i);
    case Type::U32:
    case Type::S32: break;
    }
    return quint16(first.byteAddress + 4 * i);
}

int Variable::bytes() const
{
    switch (type) {
    case Type::Bit: return 1;
    case Type::U16:
    case Type::S16: return 2;
    case Type::U32:
    case Type::S32: break;
    }
    return 4;
}

qint64 Variable::decode(const QByteArray &b, int i) const
{
    if (b.size() < bytes())
        return -1;
    switch (type) {
    case Type::Bit: return (quint8(b.at(0)) >> ((first.bit + i) % 8)) & 1;
    case Type::U16: return littleEndian(b, 2);
    case Type::S16: return qint16(quint16(littleEndian(b, 2)));
    case Type::U32: return littleEndian(b, 4);
    case Type::S32: return qint32(quint32(littleEndian(b, 4)));
    }
    return -1;
}

std::optional<Variable> parseVariable(const QString &text, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    Variable v;
    v.text = text;
    if (!parsePlcRegister(parts.first(), &v.first, error))
        return std::nullopt;
    v.type = v.first.isBit() ? Variable::Type::Bit
                             : v.first.kind->unitBytes == 4 ? Variable::Type::U32 : Variable::Type::U16;
    for (int k = 1; k < parts.size(); ++k) {
        bool number = false;
        const int count = parts.at(k).toInt(&number);
        if (number && count > 0) {
            v.values = count;
            continue;
        }
        static const QMap<QString, Variable::Type> types{{QStringLiteral("u16"), Variable::Type::U16},
                                                        {QStringLiteral("s16"), Variable::Type::S16},
                                                        {QStringLiteral("u32"), Variable::Type::U32},
                                                        {QStringLiteral("s32"), Variable::Type::S32}};
        if (!types.contains(parts.at(k)) || v.first.isBit()) {
            *error = QStringLiteral("%1: the oracle does not know '%2'").arg(text, parts.at(k));
            return std::nullopt;
        }
        v.type = types.value(parts.at(k));
    }
    return v;
}

namespace {

WriteTarget wordTarget(const PlcRegister &r, quint16 value, const QString &name)
{
    WriteTarget t;
    t.name = name;
    t.address = r.byteAddress;
    t.bytes.append(char(value & 0xFF));
    t.bytes.append(char(value >> 8));
    return t;
}

PlcRegister registerOf(const QString &text)
{
    PlcRegister r;
    QString error;
    if (!parsePlcRegister(text, &r, &error))
        qFatal("line soak: %s", qPrintable(error));
    return r;
}

}  // namespace

Write wordWrite(const QString &reg, quint16 value)
{
    Write w;
    w.assignment = QStringLiteral("%1=%2").arg(reg).arg(value);
    w.name = reg;
    w.targets.push_back(wordTarget(registerOf(reg), value, reg));
    return w;
}

Write dwordWrite(const QString &reg, quint32 value)
{
    Write w;
    w.assignment = QStringLiteral("%1:u32=%2").arg(reg).arg(value);
    w.name = reg;
    const PlcRegister low = registerOf(reg);
    PlcRegister high;
    if (!nextPlcRegister(low, 1, &high))
        qFatal("line soak: no register after %s", qPrintable(reg));
    w.targets.push_back(wordTarget(low, quint16(value & 0xFFFF), reg));
    w.targets.push_back(wordTarget(high, quint16(value >> 16), reg + QStringLiteral(" (high word)")));
    return w;
}

Write bitWrite(const QString &reg, bool on)
{
    Write w;
    w.assignment = QStringLiteral("%1=%2").arg(reg).arg(on ? 1 : 0);
    w.name = reg;
    const PlcRegister r = registerOf(reg);
    WriteTarget t;
    t.name = reg;
    t.bit = true;
    t.address = r.byteAddress;
    t.bitAddress = r.bitAddress();
    t.on = on;
    w.targets.push_back(t);
    return w;
}

WriteOutcome outcomeOf(const QString &notice)
{
    if (notice.contains(QLatin1String(": confirmed by the PLC")))
        return WriteOutcome::Confirmed;
    if (notice.contains(QLatin1String(": refused by the PLC")))
        return WriteOutcome::Refused;
    if (notice.contains(QLatin1String("no answer yet")))
        return WriteOutcome::Pending;
    if (notice.contains(QLatin1String("outcome unknown")))
        return WriteOutcome::Unknown;
    if (notice.contains(QLatin1String(": not sent")))
        return WriteOutcome::NotSent;
    return WriteOutcome::Missing;
}

QString outcomeName(WriteOutcome outcome)
{
    switch (outcome) {
    case WriteOutcome::Confirmed: return QStringLiteral("confirmed");
    case WriteOutcome::Refused: return QStringLiteral("refused");
    case WriteOutcome::NotSent: return QStringLiteral("not-sent");
    case WriteOutcome::Unknown: return QStringLiteral("unknown");
    case WriteOutcome::Pending: return QStringLiteral("pending");
    case WriteOutcome::Missing: break;
    }
    return QStringLiteral("unreported");
}

quint64 Figures::writesTotal() const
{
    quint64 n = 0;
    for (quint64 c : writes)
        n += c;
    return n;
}

void Figures::add(const Figures &o)
{
    runs += o.runs;
    watchRuns += o.watchRuns;
    writeRuns += o.writeRuns;
    records += o.records;
    valuesShown += o.valuesShown;
    valuesFresh += o.valuesFresh;
    valuesChecked += o.valuesChecked;
    valuesUnknown += o.valuesUnknown;
    wrongValues += o.wrongValues;
    readBacks += o.readBacks;
    wrongReadBacks += o.wrongReadBacks;
    for (auto it = o.writes.begin(); it != o.writes.end(); ++it)
        writes[it.key()] += it.value();
    unknownTaken += o.unknownTaken;
    wrongConfirmations += o.wrongConfirmations;
    wronglyRefused += o.wronglyRefused;
    silentFailures += o.silentFailures;
    for (auto it = o.staleWhy.begin(); it != o.staleWhy.end(); ++it)
        staleWhy[it.key()] += it.value();
}

std::optional<TimePoint> parseTime(const QString &text)
{
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return TimePoint(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

QString timeText(TimePoint t)
{
    return MemoryHistory::timeText(t);
}

LineOracle::LineOracle(const MemoryHistory &history, std::vector<Variable> variables, std::chrono::milliseconds slack)
    : m_history(history), m_variables(std::move(variables)), m_slack(slack)
{
}

void LineOracle::find(const QString &what)
{
    m_findings << (m_context.isEmpty() ? what : m_context + QStringLiteral(": ") + what);
}

QString LineOracle::heldText(quint16 address, int bytes, TimePoint from, TimePoint to) const
{
    const auto held = m_history.valuesDuring(address, bytes, std::max(from, m_history.knownFrom()), to);
    if (!held)
        return QStringLiteral("(unknown)");
    QStringList values;
    for (const QByteArray &b : *held) {
        if (values.size() == 12) {
            values << QStringLiteral("... (%1 values)").arg(held->size());
            break;
        }
        values << QString::fromLatin1(b.toHex());
    }
    return values.join(QLatin1Char(' '));
}

void LineOracle::checkRecord(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    const QJsonObject record = doc.object();
    if (error.error != QJsonParseError::NoError || !record.contains(QLatin1String("values"))) {
        find(QStringLiteral("not a record: %1").arg(QString::fromUtf8(line)));
        return;
    }
    ++m_figures.records;
    const int pass = record.value(QLatin1String("pass")).toInt();
    const auto started = parseTime(record.value(QLatin1String("started")).toString());
    const auto ended = parseTime(record.value(QLatin1String("time")).toString());
    if (!started || !ended || *ended < *started) {
        find(QStringLiteral("pass %1: no pass window in %2").arg(pass).arg(QString::fromUtf8(line)));
        return;
    }
    // Nothing was read before the PLC began: its first image holds from then.
    const TimePoint from = std::max(*started - m_slack, m_history.knownFrom());
    const TimePoint to = *ended + m_slack;
    const QJsonObject values = record.value(QLatin1String("values")).toObject();
    for (const Variable &v : m_variables) {
        const QJsonObject shown = values.value(v.text).toObject();
        if (shown.isEmpty()) {
            find(QStringLiteral("pass %1: %2 missing from the record").arg(pass).arg(v.text));
            continue;
        }
        m_figures.valuesShown += quint64(v.values);
        if (!shown.value(QLatin1String("fresh")).toBool()) {
            m_figures.staleWhy[shown.value(QLatin1String("error")).toString()] += quint64(v.values);
            continue;
        }
        m_figures.valuesFresh += quint64(v.values);
        const QJsonValue value = shown.value(QLatin1String("value"));
        const QJsonArray array = value.isArray() ? value.toArray() : QJsonArray{value};
        if (array.size() != v.values) {
            find(QStringLiteral("pass %1: %2 shows %3 values").arg(pass).arg(v.text).arg(array.size()));
            continue;
        }
        for (int i = 0; i < v.values; ++i) {
            const double number = array.at(i).toDouble(std::nan(""));
            const auto held = m_history.valuesDuring(v.address(i), v.bytes(), from, to);
            if (!held) {
                ++m_figures.valuesUnknown;
                continue;
            }
            ++m_figures.valuesChecked;
            bool found = false;
            for (const QByteArray &b : *held)
                found = found || double(v.decode(b, i)) == number;
            if (found)
                continue;
            ++m_figures.wrongValues;
            const QString name = v.values == 1 ? v.text : QStringLiteral("%1[%2]").arg(v.text).arg(i);
            find(QStringLiteral("pass %1: %2 shown fresh as %3, never held during the pass %4 to %5 "
                                "(bytes at %6 held: %7; from 2 s before to 2 s after: %8)")
                     .arg(pass)
                     .arg(name)
                     .arg(array.at(i).toVariant().toString(), timeText(*started), timeText(*ended))
                     .arg(v.address(i), 4, 16, QLatin1Char('0'))
                     .arg(heldText(v.address(i), v.bytes(), from, to),
                          heldText(v.address(i), v.bytes(), from - Around, to + Around)));
        }
    }
}

bool LineOracle::stored(const WriteTarget &t, TimePoint from, std::optional<TimePoint> *at) const
{
    const auto change = t.bit ? m_history.bitWriteTookEffect(t.bitAddress, t.on, from)
                              : m_history.writeTookEffect(t.address, t.bytes, from);
    if (change)
        *at = change->at;
    return bool(change);
}

void LineOracle::checkWrite(const Write &w, const QString &notice, TimePoint start, TimePoint end)
{
    const WriteOutcome outcome = notice.isEmpty() ? WriteOutcome::Missing : outcomeOf(notice);
    ++m_figures.writes[outcome];
    const QString said = notice.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("\"%1\"").arg(notice);
    int taken = 0;
    QStringList when;
    for (const WriteTarget &t : w.targets) {
        std::optional<TimePoint> at;
        if (stored(t, start, &at)) {
            ++taken;
            when << QStringLiteral("%1 at %2").arg(t.name, timeText(*at));
            if (outcome == WriteOutcome::Confirmed && *at > end + m_slack)
                find(QStringLiteral("%1: %2 was stored only after the run ended, at %3")
                         .arg(w.assignment, t.name, timeText(*at)));
        } else if (outcome == WriteOutcome::Confirmed) {
            ++m_figures.wrongConfirmations;
            find(QStringLiteral("%1: the host said %2, the PLC never stored %3 (it held %4 during the run)")
                     .arg(w.assignment, said, t.name,
                          heldText(t.address, t.bit ? 1 : t.bytes.size(), start, end)));
        }
    }
    switch (outcome) {
    case WriteOutcome::Refused:
    case WriteOutcome::NotSent:
        if (taken > 0) {
            ++m_figures.wronglyRefused;
            find(QStringLiteral("%1: the host said %2, the PLC stored it: %3")
                     .arg(w.assignment, said, when.join(QStringLiteral(", "))));
        }
        break;
    case WriteOutcome::Unknown:
    case WriteOutcome::Pending:
        m_figures.unknownTaken += taken > 0 ? 1 : 0;
        break;
    case WriteOutcome::Missing:
        find(QStringLiteral("%1: the host said nothing of this write").arg(w.assignment));
        break;
    case WriteOutcome::Confirmed:
        break;
    }
}

void LineOracle::checkReadBack(const Write &w, const QString &line, TimePoint start, TimePoint end)
{
    static const QRegularExpression re(
        QStringLiteral("^read back (\\S+) = (-?\\d+)(?: \\(0x[0-9A-F]+\\))?: (same|DIFFERS from the value written|"
                       "the PLC holds the value written|the PLC does NOT hold the value written)$"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch()) {
        if (!line.contains(QLatin1String(": failed, ")))
            find(QStringLiteral("%1: unreadable read-back line \"%2\"").arg(w.assignment, line));
        return;
    }
    ++m_figures.readBacks;
    const qint64 shown = m.captured(2).toLongLong();
    // The value over every register of the write, low word first.
    QByteArray written;
    for (const WriteTarget &t : w.targets)
        written += t.bit ? QByteArray(1, char(t.on ? 1 : 0)) : t.bytes;
    const WriteTarget &first = w.targets.front();
    const int size = first.bit ? 1 : written.size();
    const auto held = m_history.valuesDuring(first.address, size, start, end + m_slack);
    const auto valueOf = [&](const QByteArray &b) {
        if (first.bit)
            return qint64((quint8(b.at(0)) >> (first.bitAddress % 8)) & 1);
        return littleEndian(b, size);
    };
    bool found = false;
    for (const QByteArray &b : held ? *held : std::vector<QByteArray>())
        found = found || valueOf(b) == shown;
    if (!found) {
        ++m_figures.wrongReadBacks;
        find(QStringLiteral("%1: \"%2\", a value the PLC never held during the run (it held %3)")
                 .arg(w.assignment, line, heldText(first.address, size, start, end)));
        return;
    }
    const bool claimsHeld = m.captured(3) == QLatin1String("same") || m.captured(3).contains(QLatin1String("holds"));
    const qint64 value = first.bit ? (first.on ? 1 : 0) : littleEndian(written, size);
    if (claimsHeld != (shown == value)) {
        ++m_figures.wrongReadBacks;
        find(QStringLiteral("%1: \"%2\" says the opposite of the value it shows").arg(w.assignment, line));
    }
}

void LineOracle::silentFailure(const Write &w, WriteOutcome outcome)
{
    ++m_figures.silentFailures;
    find(QStringLiteral("%1: %2, and the host exited with status 0").arg(w.assignment, outcomeName(outcome)));
}

void LineOracle::checkWriteOf(const Write &w, const QString &notice, TimePoint start, TimePoint end, bool exitedOk)
{
    checkWrite(w, notice, start, end);
    const WriteOutcome outcome = notice.isEmpty() ? WriteOutcome::Missing : outcomeOf(notice);
    if (exitedOk && outcome != WriteOutcome::Confirmed)
        silentFailure(w, outcome);
}

SoakConfig soakConfig(const char *prefix, int defaultSeconds)
{
    const auto name = [prefix](const char *what) { return QByteArray(prefix) + '_' + what; };
    SoakConfig c;
    c.seconds = defaultSeconds;
    if (qEnvironmentVariableIsSet(name("SECONDS")))
        c.seconds = qEnvironmentVariableIntValue(name("SECONDS"));
    if (qEnvironmentVariableIsSet(name("SEED")))
        c.seed = qEnvironmentVariable(name("SEED")).toULongLong();
    if (qEnvironmentVariableIsSet(name("RATE")))
        c.rate = qEnvironmentVariable(name("RATE")).toDouble();
    c.dir = qEnvironmentVariable(name("DIR"));
    c.report = qEnvironmentVariable(name("REPORT"));
    return c;
}

QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList hostArguments(bool watch, const QStringList &watched, const QStringList &assignments,
                          const QStringList &options, const QString &device, const QString &base, const QString &about)
{
    QStringList args;
    args << (watch ? QStringLiteral("watch") : QStringLiteral("write"));
    args << (watch ? watched : assignments);
    args << options << QStringLiteral("--device") << device << QStringLiteral("--trace")
         << QStringLiteral("--capture") << base + QStringLiteral(".capture");
    QFile f(base + QStringLiteral(".command"));
    if (f.open(QIODevice::WriteOnly))
        f.write((QStringLiteral("zentor-host ") + args.join(QLatin1Char(' ')) + QLatin1Char('\n') + about
                 + QLatin1Char('\n')).toUtf8());
    return args;
}

bool startHost(QProcess &host, const QStringList &args, const QString &base)
{
    host.setStandardOutputFile(base + QStringLiteral(".out"));
    host.setStandardErrorFile(base + QStringLiteral(".err"));
    host.start(QStringLiteral(ZENTOR_HOST_PATH), args);
    return host.waitForStarted(10000);
}

bool awaitHost(QProcess &host, int seconds)
{
    if (host.waitForFinished(1000 * (seconds + 240)))
        return true;
    host.kill();
    host.waitForFinished();
    return false;
}

bool exitedOk(bool finished, const QProcess &host)
{
    return finished && host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0;
}

QStringList writeNotices(const QStringList &lines)
{
    QStringList notices;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("write ")))
            notices << line;
    }
    return notices;
}

bool isNoticeOf(const QString &notice, const Write &w)
{
    return notice.startsWith(QStringLiteral("write %1 = ").arg(w.name));
}

bool isReadBackOf(const QString &line, const Write &w)
{
    return line.startsWith(QStringLiteral("read back %1 ").arg(w.name))
        || line.startsWith(QStringLiteral("read back %1:").arg(w.name));
}

QString outcomesText(const Figures &f)
{
    QString writes;
    for (WriteOutcome o : {WriteOutcome::Confirmed, WriteOutcome::Refused, WriteOutcome::NotSent,
                           WriteOutcome::Unknown, WriteOutcome::Pending, WriteOutcome::Missing})
        writes += QStringLiteral(" %1=%2").arg(outcomeName(o)).arg(f.writes.value(o));
    return writes;
}

void appendReport(const QString &path, const QString &line)
{
    if (path.isEmpty())
        return;
    QFile report(path);
    if (report.open(QIODevice::Append))
        report.write((line + QLatin1Char('\n')).toUtf8());
}

QString runsFolder(const SoakConfig &c, const QTemporaryDir &temporary)
{
    if (!temporary.isValid())
        return {};
    const QString dir = c.dir.isEmpty() ? temporary.path() : c.dir;
    return QDir().mkpath(dir) ? dir : QString();
}

int runSoak(const SoakConfig &c, const std::function<bool(int, int)> &run)
{
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    const auto elapsed = [&] {
        return int(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count());
    };
    for (int index = 0; index < 2 || elapsed() < c.seconds; ++index) {
        if (!run(index, std::max(10, c.seconds - elapsed())))
            break;
    }
    return elapsed();
}

void keepRunsIfFound(const QStringList &findings, QTemporaryDir &temporary, const QString &dir)
{
    if (findings.isEmpty())
        return;
    temporary.setAutoRemove(false);
    std::printf("the host runs are kept in %s\n", dir.toUtf8().constData());
}

Ticker::Ticker(std::function<void(quint32)> step)
{
    m_thread = std::thread([this, step = std::move(step)] {
        quint32 tick = 0;
        while (!m_stop.load()) {
            step(++tick);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

Ticker::~Ticker()
{
    m_stop = true;
    m_thread.join();
}

}  // namespace linesoak
