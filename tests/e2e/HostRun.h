// SPDX-License-Identifier: MIT
// Runs the built zentor-host as a user would and collects what it said.
#ifndef E2E_HOST_RUN_H
#define E2E_HOST_RUN_H

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace e2e {

// Launches zentor-host as a child process and turns what it leaves behind into a Run. A Host gets
// its arguments when constructed; start() must come before waitForOutput(), signal() and finish(),
// and host() chains start and finish for tests that need nothing in between. waitForOutput()
// drains stdout into m_out, and finish() appends the remainder, so Run::out holds the stream from
// its beginning. summary() and lastTable() parse that text.
struct Run
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;

    // The numbers of the summary line: frames sent, good, retries, abandoned.
    struct Summary { int frames = -1, good = -1, retries = -1, abandoned = -1; };
    // Searches stderr, not stdout. Without a summary line the four fields stay -1, so a missing
    // summary cannot pass for a run with zero retries.
    Summary summary() const
    {
        static const QRegularExpression re(QStringLiteral(
            "summary: (\\d+) frames sent, (\\d+) good replies, (\\d+) retries, (\\d+) abandoned"));
        const QRegularExpressionMatch m = re.match(err);
        Summary s;
        if (m.hasMatch()) {
            s.frames = m.captured(1).toInt();
            s.good = m.captured(2).toInt();
            s.retries = m.captured(3).toInt();
            s.abandoned = m.captured(4).toInt();
        }
        return s;
    }
};

// The number the first group of `pattern` captures in what the host said on
// stderr; 0 when it does not match.
inline int summaryCount(const Run &r, const QString &pattern)
{
    return QRegularExpression(pattern).match(r.err).captured(1).toInt();
}

inline QStringList args(std::initializer_list<const char *> list)
{
    QStringList a;
    for (const char *s : list)
        a << QString::fromUtf8(s);
    return a;
}

class Host
{
public:
    explicit Host(const QStringList &arguments) : m_arguments(arguments) {}

    void start()
    {
        m_process.start(QStringLiteral(ZENTOR_HOST_PATH), m_arguments);
        // ASSERT_TRUE compiles only in a function that returns void, so start() cannot hand back a
        // status.
        ASSERT_TRUE(m_process.waitForStarted(10000)) << "cannot start zentor-host";
    }
    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }

    // Waits until the host has printed `text` on stdout.
    bool waitForOutput(const QString &text, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_out.contains(text)) {
            if (clock.elapsed() > timeoutMs || m_process.state() != QProcess::Running)
                return false;
            // Waits in slices of at most 100 ms so that the deadline and the process state are
            // looked at again while the host is silent.
            m_process.waitForReadyRead(100);
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        }
        return true;
    }

    Run finish(int timeoutMs = 60000)
    {
        Run r;
        if (!m_process.waitForFinished(timeoutMs)) {
            // ADD_FAILURE marks the test failed but does not return, so the Run is still filled
            // with the output so far; the killed process shows up as crashed.
            ADD_FAILURE() << "zentor-host did not finish: " << m_arguments.join(QLatin1Char(' ')).toStdString();
            m_process.kill();
            m_process.waitForFinished();
        }
        r.crashed = m_process.exitStatus() != QProcess::NormalExit;
        r.exitCode = m_process.exitCode();
        r.out = m_out + QString::fromUtf8(m_process.readAllStandardOutput());
        r.err = QString::fromUtf8(m_process.readAllStandardError());
        return r;
    }

private:
    QStringList m_arguments;
    QProcess m_process;
    QString m_out;
};

inline Run host(const QStringList &arguments, int timeoutMs = 60000)
{
    Host h(arguments);
    h.start();
    return h.finish(timeoutMs);
}

// The rows of watch's last table: address as written -> what it shows.
inline QMap<QString, QString> lastTable(const QString &out)
{
    QMap<QString, QString> rows;
    // The + 1 steps over the newline. If no such mark is found, lastIndexOf gives -1 and mid(0)
    // takes the whole output, which covers a single table at the very start.
    const QString last = out.mid(out.lastIndexOf(QStringLiteral("\n-- ")) + 1);
    // The optional first group swallows a name column: "level D100 = 5" gives D100 -> 5, and "D100
    // = 5" gives the same.
    static const QRegularExpression row(QStringLiteral("^(?!write )(?:\\S+\\s+)?(\\S+)\\s+= (.*)$"),
                                        QRegularExpression::MultilineOption);
    auto it = row.globalMatch(last);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        rows.insert(m.captured(1), m.captured(2));
    }
    return rows;
}

// A file a run is given (a project file), written as `text` is, in `dir`.
inline QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &text)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << "cannot write " << path.toStdString();
    f.write(text);
    return path;
}

// The bytes of a file a run left (a log); empty when there is none.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// For failure messages.
inline std::string said(const Run &r)
{
    return ("exit " + QString::number(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err)
        .toStdString();
}

}  // namespace e2e

#endif
