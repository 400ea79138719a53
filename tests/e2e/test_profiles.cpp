// SPDX-License-Identifier: MIT
// A profile chosen by name, with the environment and the command line over
// it, as a user on site runs the host.
#include "HostRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using e2e::args;
using e2e::said;

e2e::Run hostWith(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZENTOR_HOST_PATH), arguments);
    e2e::Run r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class Profiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The profiles file where the host looks by default.
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("zentor-host"))));
        QFile f(m_dir.filePath(QStringLiteral("zentor-host/profiles.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[bench]\n"
                "station = 3\n"
                "baud = 19200\n"
                "parity = even\n"
                "timeout = 300\n"
                "format = csv\n"
                "no-header = true\n");
        f.close();
        env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys()) {
            if (name.startsWith(QLatin1String("ZENTOR_")))
                env.remove(name);
        }
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    }
    QTemporaryDir m_dir;
    QProcessEnvironment env;
};

TEST_F(Profiles, AProfileWithAnOverrideOnTheCommandLine)
{
    // The built-in PLC follows the run's station; the profile's station 3
    // is overridden to 5: the frames name 05, and the record is csv without
    // its header, as the profile says.
    const e2e::Run r = hostWith(args({"read", "D0", "--profile", "bench", "--station", "5", "--vplc-set", "D0=42",
                                      "--trace"}),
                                env);
    ASSERT_FALSE(r.crashed) << said(r);
    EXPECT_EQ(r.exitCode, 0) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("<STX>05511C0002<ETX>"))) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("11 bits each at 19200 baud"))) << said(r);  // even parity
    EXPECT_FALSE(r.out.contains(QStringLiteral("time,"))) << said(r);
    EXPECT_TRUE(r.out.contains(QStringLiteral(",42,fresh,"))) << said(r);

    // The environment over the profile, the command line over both.
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("ZENTOR_PROFILE"), QStringLiteral("bench"));
    e.insert(QStringLiteral("ZENTOR_BAUD"), QStringLiteral("4800"));
    const e2e::Run s = hostWith(args({"--print-settings", "read", "D0", "--timeout", "250"}), e);
    EXPECT_EQ(s.exitCode, 0) << said(s);
    const QString file = m_dir.filePath(QStringLiteral("zentor-host/profiles.ini"));
    EXPECT_TRUE(s.out.startsWith(QStringLiteral("settings of read (profile bench of %1):\n").arg(file))) << said(s);
    EXPECT_TRUE(s.out.contains(QRegularExpression(QStringLiteral("(?m)^  baud +4800 +environment ZENTOR_BAUD$"))))
        << said(s);
    EXPECT_TRUE(s.out.contains(QRegularExpression(QStringLiteral("(?m)^  timeout +250 +command line$")))) << said(s);
    EXPECT_TRUE(s.out.contains(QRegularExpression(
        QStringLiteral("(?m)^  station +3 +profile bench \\(%1\\)$").arg(QRegularExpression::escape(file)))))
        << said(s);
    EXPECT_TRUE(s.out.contains(QRegularExpression(QStringLiteral("(?m)^  retries +2 +default$")))) << said(s);
    // Nothing was run.
    EXPECT_FALSE(s.err.contains(QStringLiteral("summary:"))) << said(s);
}

TEST_F(Profiles, ABadValueOrKeyNamesTheFileAndKey)
{
    QFile f(m_dir.filePath(QStringLiteral("zentor-host/profiles.ini")));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("[typo]\nbaudrate = 9600\n[bad]\nstation = 300\n");
    f.close();
    const QString file = m_dir.filePath(QStringLiteral("zentor-host/profiles.ini"));
    e2e::Run r = hostWith(args({"read", "D0", "--profile", "typo"}), env);
    EXPECT_EQ(r.exitCode, 2) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1: [typo] baudrate: unknown key").arg(file))) << said(r);
    r = hostWith(args({"read", "D0", "--profile", "bad"}), env);
    EXPECT_EQ(r.exitCode, 2) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1: [bad] station must be 0 to 255").arg(file))) << said(r);
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("ZENTOR_RETRIES"), QStringLiteral("-1"));
    r = hostWith(args({"read", "D0"}), e);
    EXPECT_EQ(r.exitCode, 2) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("ZENTOR_RETRIES must be 0 to 1000"))) << said(r);
}

}  // namespace
