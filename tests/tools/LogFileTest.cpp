// SPDX-License-Identifier: MIT
// The log file: appending and its header rules, rotation by size and by
// the records' times, names that sort, and failures said rather than lost.
#include "LogFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/time.h>

namespace {

const QByteArray Header = "time,pass,D0\n";
constexpr qint64 T0 = 1798100100000;  // 2026-12-24T08:15:00Z

QByteArray row(int pass)
{
    return QByteArray("t") + QByteArray::number(pass) + ',' + QByteArray::number(pass) + ",42\n";
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class LogFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("watch.csv"));

    LogSettings settings(bool append = false) const
    {
        LogSettings s;
        s.path = path;
        s.append = append;
        return s;
    }
    // The log's files, rotated ones first in the order of their names, the live one last.
    QStringList files() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        names.removeAll(QStringLiteral("watch.csv"));
        QStringList out;
        for (const QString &n : names)
            out << dir.filePath(n);
        if (QFile::exists(path))
            out << path;
        return out;
    }
    void writeRows(LogFile &log, int from, int to, qint64 stepMs = 1000, qint64 startMs = T0)
    {
        for (int p = from; p <= to; ++p) {
            QString problem;
            ASSERT_TRUE(log.write(row(p), startMs + (p - from) * stepMs, &problem)) << problem.toStdString();
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        }
    }
};

TEST_F(LogFileTest, AppendingGoesOnUnderTheHeaderWrittenOnlyWhenTheFileIsNewOrEmpty)
{
    {
        LogFile log(settings(true), Header);  // appending to a file that is not there yet
        QString error;
        ASSERT_TRUE(log.open(&error)) << error.toStdString();
        writeRows(log, 1, 2);
    }
    {
        LogFile log(settings(true), Header);
        QString error;
        ASSERT_TRUE(log.open(&error)) << error.toStdString();
        EXPECT_TRUE(log.note().isEmpty());
        writeRows(log, 3, 3);
    }
    EXPECT_EQ(contents(path), Header + row(1) + row(2) + row(3));

    put(path, QByteArray());  // empty: it gets its header
    {
        LogFile log(settings(true), Header);
        QString error;
        ASSERT_TRUE(log.open(&error)) << error.toStdString();
        writeRows(log, 4, 4);
    }
    EXPECT_EQ(contents(path), Header + row(4));

    // Not appending: the file starts afresh.
    {
        LogFile log(settings(false), Header);
        QString error;
        ASSERT_TRUE(log.open(&error)) << error.toStdString();
        writeRows(log, 5, 5);
    }
    EXPECT_EQ(contents(path), Header + row(5));
}

TEST_F(LogFileTest, AFileOfOtherColumnsIsNotAppendedTo)
{
    const QByteArray old = "time,pass,D0,D1\nt1,1,42,43\n";
    for (const QByteArray &existing : {old, QByteArray("time,pass\n"), QByteArray("no header at all")}) {
        put(path, existing);
        LogFile log(settings(true), Header);
        QString error;
        EXPECT_FALSE(log.open(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("other columns"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(existing.left(existing.indexOf('\n'))))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("time,pass,D0"))) << error.toStdString();
        EXPECT_EQ(contents(path), existing) << "a refused file must stay as it was";
    }
    // A header-only file is this run's: appended, with no second header.
    put(path, Header);
    LogFile log(settings(true), Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    writeRows(log, 1, 1);
    EXPECT_EQ(contents(path), Header + row(1));
}

TEST_F(LogFileTest, WithoutHeadersNoFileGetsOneAndNoneIsChecked)
{
    put(path, "time,pass,D0,D1\n");
    LogSettings s = settings(true);
    s.header = false;
    s.rotateBytes = 20;
    LogFile log(s, Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    writeRows(log, 1, 6);
    const QStringList all = files();
    ASSERT_GE(all.size(), 3);
    for (int i = 1; i < all.size(); ++i)
        EXPECT_FALSE(contents(all.at(i)).startsWith("time")) << all.at(i).toStdString();
}

TEST_F(LogFileTest, AppendingToACutLineStartsTheNextRecordOnANewLine)
{
    put(path, Header + row(1) + "t2,2,4");
    LogFile log(settings(true), Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    EXPECT_TRUE(log.note().contains(QStringLiteral("cut line"))) << log.note().toStdString();
    writeRows(log, 3, 4);
    EXPECT_EQ(contents(path), Header + row(1) + "t2,2,4\n" + row(3) + row(4));
}

// Every record once, whole and in order, each file opened by the header,
// rotated names sorted as the records' times are.
void expectAllRecordsInOrder(const QStringList &files, int records, const QByteArray &header)
{
    QByteArray all;
    for (const QString &f : files) {
        const QByteArray text = contents(f);
        ASSERT_TRUE(text.startsWith(header)) << f.toStdString() << ":\n" << text.toStdString();
        ASSERT_GT(text.size(), header.size()) << "a file without records: " << f.toStdString();
        all += text.mid(header.size());
    }
    QByteArray expected;
    for (int p = 1; p <= records; ++p)
        expected += row(p);
    EXPECT_EQ(all, expected);
}

TEST_F(LogFileTest, RotationBySizeKeepsEveryRecordWholeAndFilesUnderTheLimit)
{
    LogSettings s = settings();
    s.rotateBytes = Header.size() + 3 * row(1).size();  // the header and three records
    LogFile log(s, Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    writeRows(log, 1, 12, 1);  // a millisecond apart
    const QStringList all = files();
    // 8-byte records up to the ninth, 10 bytes from the tenth: 3, 3, 3, 2 and 1.
    ASSERT_EQ(all.size(), 5);
    for (const QString &f : all)
        EXPECT_LE(contents(f).size(), s.rotateBytes) << f.toStdString();
    expectAllRecordsInOrder(all, 12, Header);
    EXPECT_EQ(log.rotated(), all.mid(0, 4));
    // Each is named by the moment it was closed: the fourth, seventh and tenth record's.
    EXPECT_EQ(all.at(0), dir.filePath(QStringLiteral("watch-20261224T081500.003Z.csv")));
    EXPECT_EQ(all.at(1), dir.filePath(QStringLiteral("watch-20261224T081500.006Z.csv")));
}

TEST_F(LogFileTest, ARecordLargerThanTheLimitIsAFileOfItsOwn)
{
    LogSettings s = settings();
    s.rotateBytes = 10;
    LogFile log(s, Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    writeRows(log, 1, 3, 0);  // all in one millisecond: the names still differ, in order
    const QStringList all = files();
    ASSERT_EQ(all.size(), 3);
    expectAllRecordsInOrder(all, 3, Header);
    EXPECT_LT(all.at(0), all.at(1));
}

TEST_F(LogFileTest, RotationByTimeStartsAFileEachPeriodOfTheRecordsTimes)
{
    LogSettings s = settings();
    s.rotateEveryMs = 60 * 1000;
    LogFile log(s, Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    // 08:15:00, 08:15:25, 08:15:50, 08:16:15, ... 25 s apart: periods of 3, 2, 3, 2 records
    writeRows(log, 1, 10, 25 * 1000);
    const QStringList all = files();
    ASSERT_EQ(all.size(), 4);
    expectAllRecordsInOrder(all, 10, Header);
    EXPECT_EQ(contents(all.at(0)), Header + row(1) + row(2) + row(3));
    EXPECT_EQ(contents(all.at(1)), Header + row(4) + row(5));
    EXPECT_EQ(all.at(0), dir.filePath(QStringLiteral("watch-20261224T081615.000Z.csv")));
    // A quiet period makes no empty file: the next record starts the next one.
    writeRows(log, 11, 11, 0, T0 + 3600 * 1000);
    EXPECT_EQ(files().size(), 5);
}

TEST_F(LogFileTest, AnAppendedFileLastChangedInAnEarlierPeriodRotatesFirst)
{
    put(path, Header + row(1));
    const struct timeval old[2] = {{(T0 - 2 * 3600 * 1000) / 1000, 0}, {(T0 - 2 * 3600 * 1000) / 1000, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), old), 0);
    LogSettings s = settings(true);
    s.rotateEveryMs = 3600 * 1000;
    LogFile log(s, Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    writeRows(log, 2, 3);
    const QStringList all = files();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(contents(all.at(0)), Header + row(1));
    EXPECT_EQ(contents(all.at(1)), Header + row(2) + row(3));
}

TEST_F(LogFileTest, AFailedRotationKeepsTheRecordsInTheCurrentFileAndSaysSo)
{
    // A name so long that the rotated one is too long for the file system.
    path = dir.filePath(QString(240, QLatin1Char('w')) + QStringLiteral(".csv"));
    LogSettings s = settings();
    s.rotateBytes = 25;  // the header and a record
    LogFile log(s, Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    writeRows(log, 1, 1);
    QString problem;
    EXPECT_TRUE(log.write(row(2), T0 + 1000, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("cannot rotate"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)))) << problem.toStdString();
    EXPECT_EQ(contents(path), Header + row(1) + row(2));
    EXPECT_TRUE(log.rotated().isEmpty());
}

TEST_F(LogFileTest, AFullDiskIsSaidWithTheSystemsReason)
{
    LogSettings s;
    s.path = QStringLiteral("/dev/full");
    LogFile log(s, QByteArray());
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    QString problem;
    EXPECT_FALSE(log.write(row(1), T0, &problem));
    EXPECT_TRUE(problem.contains(QStringLiteral("/dev/full"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << problem.toStdString();

    // With a header to write, the open fails and says why.
    LogFile withHeader(s, Header);
    EXPECT_FALSE(withHeader.open(&error));
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.toStdString();

    LogSettings missing = settings();
    missing.path = dir.filePath(QStringLiteral("no/such/dir/watch.csv"));
    LogFile nowhere(missing, Header);
    EXPECT_FALSE(nowhere.open(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot open the log"))) << error.toStdString();
}

// A write cut off by the file size limit (as a disk filling up cuts one):
// the cut record is reported lost, and the next one starts on its own line.
TEST_F(LogFileTest, ARecordCutOffLeavesTheNextOneWhole)
{
    LogFile log(settings(), Header);
    QString error;
    ASSERT_TRUE(log.open(&error)) << error.toStdString();
    writeRows(log, 1, 1);
    const qint64 used = Header.size() + row(1).size();

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = rlim_t(used + 4);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    QString problem;
    const bool written = log.write(row(2), T0 + 1000, &problem);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(problem.contains(QStringLiteral("not written"))) << problem.toStdString();
    writeRows(log, 3, 3);
    EXPECT_EQ(contents(path), Header + row(1) + row(2).left(4) + "\n" + row(3));
}

TEST(LogNames, RotatedNamesKeepTheExtensionLast)
{
    const qint64 at = 1798103702012;  // 2026-12-24T09:15:02.012Z
    const struct { const char *path, *rotated; } cases[] = {
        {"watch.csv", "watch-20261224T091502.012Z.csv"},
        {"logs/watch.jsonl", "logs/watch-20261224T091502.012Z.jsonl"},
        {"logs/watch", "logs/watch-20261224T091502.012Z"},
        {"logs.d/watch", "logs.d/watch-20261224T091502.012Z"},
        {"/var/log/.watch", "/var/log/.watch-20261224T091502.012Z"},
        {"a.b.lp", "a.b-20261224T091502.012Z.lp"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogFile::rotatedName(QLatin1String(c.path), at), QLatin1String(c.rotated)) << c.path;
    // Names of later moments sort later.
    EXPECT_LT(LogFile::rotatedName(QStringLiteral("w.csv"), at), LogFile::rotatedName(QStringLiteral("w.csv"), at + 1));
    EXPECT_LT(LogFile::rotatedName(QStringLiteral("w.csv"), at + 999),
              LogFile::rotatedName(QStringLiteral("w.csv"), at + 86400 * 1000));
}

TEST(LogNames, SizesAndPeriodsAsWritten)
{
    const struct { const char *text; qint64 value; } sizes[] = {
        {"4096", 4096}, {"512K", 512 << 10}, {"10M", 10 << 20}, {"10m", 10 << 20}, {"2G", qint64(2) << 30},
        {"0", -1}, {"10MB", -1}, {"-5", -1}, {"1.5M", -1}, {"", -1}, {"99999999999999G", -1},
    };
    for (const auto &c : sizes) {
        qint64 v = -1;
        const bool ok = LogFile::parseSize(QLatin1String(c.text), &v);
        EXPECT_EQ(ok, c.value > 0) << c.text;
        if (ok)
            EXPECT_EQ(v, c.value) << c.text;
    }
    const struct { const char *text; qint64 ms; } periods[] = {
        {"30", 30000}, {"90s", 90000}, {"15m", 900000}, {"1h", 3600000}, {"1d", 86400000},
        {"0", -1}, {"1w", -1}, {"h", -1}, {"1.5h", -1}, {"400d", -1}, {"1H", -1},
    };
    for (const auto &c : periods) {
        qint64 v = -1;
        const bool ok = LogFile::parseEvery(QLatin1String(c.text), &v);
        EXPECT_EQ(ok, c.ms > 0) << c.text;
        if (ok)
            EXPECT_EQ(v, c.ms) << c.text;
    }
}

}  // namespace
