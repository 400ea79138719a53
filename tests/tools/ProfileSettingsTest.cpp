// SPDX-License-Identifier: MIT
// Profiles and the environment beneath the command line: which layer wins,
// that their values go through the options' own checks, and how a refusal
// names the file and key or the variable.
#include "HostOptionRows.h"
#include "HostOptions.h"
#include "ProfileSettings.h"
#include "SettingsReport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

// A profiles file in a directory of its own, the environment to run with.
class Layers : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString writeProfiles(const char *text)
    {
        const QString path = m_dir.filePath(q("profiles.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }

    struct Parsed
    {
        HostParse result;
        HostOptions options;
        QString text;
    };
    Parsed parse(QStringList args, const QProcessEnvironment &env = QProcessEnvironment())
    {
        Parsed p;
        args.prepend(q("zentor-host"));
        p.result = parseHostOptions(args, env, &p.options, &p.text);
        return p;
    }

    QTemporaryDir m_dir;
};

QProcessEnvironment env(std::initializer_list<std::pair<const char *, const char *>> vars)
{
    QProcessEnvironment e;
    for (const auto &[name, value] : vars)
        e.insert(q(name), q(value));
    return e;
}

// Each layer over the ones below it, for a setting of the line (baud), one
// of the run (station) and a switch (trace).
TEST_F(Layers, TheCommandLineWinsOverTheEnvironmentOverTheProfileOverTheDefaults)
{
    const QString file = writeProfiles("[site]\nbaud = 19200\nstation = 3\ntrace = true\n");
    struct Case
    {
        const char *what;
        QStringList args;
        QProcessEnvironment env;
        int baud, station;
        bool trace;
    };
    const QStringList withProfile{q("--profiles"), file, q("--profile"), q("site")};
    const Case cases[] = {
        {"defaults", {}, {}, 9600, 1, false},
        {"profile", withProfile, {}, 19200, 3, true},
        {"environment over profile", withProfile, env({{"ZENTOR_BAUD", "38400"}}), 38400, 3, true},
        {"command line over both", withProfile + QStringList{q("-b"), q("57600"), q("--station"), q("7")},
         env({{"ZENTOR_BAUD", "38400"}, {"ZENTOR_STATION", "4"}}), 57600, 7, true},
        {"environment alone", {}, env({{"ZENTOR_STATION", "9"}, {"ZENTOR_TRACE", "true"}}), 9600, 9, true},
        {"a switch turned off beneath", withProfile, env({{"ZENTOR_TRACE", "false"}}), 19200, 3, false},
        {"profile chosen by the environment", {},
         env({{"ZENTOR_PROFILE", "site"}, {"ZENTOR_PROFILES", file.toUtf8().constData()}}), 19200, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(QStringList{q("read"), q("D0")} + c.args, c.env);
        ASSERT_EQ(p.result, HostParse::Run) << p.text.toStdString();
        EXPECT_EQ(p.options.line.baud, c.baud);
        EXPECT_EQ(p.options.station, c.station);
        EXPECT_EQ(p.options.line.trace, c.trace);
        // The built-in PLC is set up from the result: its station and pace.
        ASSERT_TRUE(p.options.vplc);
    }
}

// A refusal names where the value was: the file, profile and key, or the
// variable, with the option's own words.
TEST_F(Layers, RefusalsNameTheFileAndKeyOrTheVariable)
{
    struct Case
    {
        const char *profile;  // the [p] group's lines; null: no profile used
        QProcessEnvironment env;
        QStringList args;
        const char *message;  // after the file's path, or the whole message
    };
    const Case cases[] = {
        {"baud = fast\n", {}, {}, ": [p] baud must be a positive number"},
        {"station = 256\n", {}, {}, ": [p] station must be 0 to 255"},
        {"parity = E\n", {}, {}, ": [p] parity must be none, even or odd"},
        {"bogus = 1\n", {}, {}, ": [p] bogus: unknown key"},
        {"write = D0=5\n", {}, {}, ": [p] write: not in a profile (only on the command line)"},
        {"print-settings = true\n", {}, {}, ": [p] print-settings: not in a profile"},
        {"trace = yes\n", {}, {}, ": [p] trace must be true or false (it is a switch)"},
        {"append = true\n", {}, {}, ": [p] append needs --log FILE"},
        {"[p/inner]\nbaud = 1\n", {}, {}, ": [p] inner/...: unknown key"},
        {nullptr, env({{"ZENTOR_TIMEOUT", "0"}}), {}, "ZENTOR_TIMEOUT must be 1 to 600000 ms"},
        {nullptr, env({{"ZENTOR_FORMAT", "xml"}}), {}, "ZENTOR_FORMAT must be table, csv, jsonl or influx"},
        // What the option could not do on the command line a layer cannot do.
        {nullptr, env({{"ZENTOR_FLOW", "hardware"}}), {},
         "--flow needs a real line (--device) (--flow from environment ZENTOR_FLOW)"},
        {"rs485-delay-after = 5\n", {}, {}, "need --rs485 (--rs485-delay-after from profile p ("},
        {nullptr, {}, {q("--profiles"), q("x.ini")}, "--profiles needs --profile NAME (or ZENTOR_PROFILE)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        QStringList args{q("read"), q("D0")};
        QString file;
        if (c.profile) {
            file = writeProfiles((QByteArray("[other]\nbaud = 1200\n[p]\n") + c.profile).constData());
            args << q("--profiles") << file << q("--profile") << q("p");
        }
        const Parsed p = parse(args + c.args, c.env);
        EXPECT_EQ(p.result, HostParse::Error);
        const QString expected = (c.profile && c.message[0] == ':') ? file + q(c.message) : q(c.message);
        EXPECT_TRUE(p.text.contains(expected)) << p.text.toStdString();
    }
}

TEST_F(Layers, AProfileThatIsNotThereIsSaidSo)
{
    const QString file = writeProfiles("[site]\nbaud = 19200\n[lab]\nstation = 2\n");
    Parsed p = parse({q("read"), q("D0"), q("--profiles"), file, q("--profile"), q("home")});
    EXPECT_EQ(p.result, HostParse::Error);
    EXPECT_EQ(p.text.toStdString(), (file + q(" has no profile [home] (it has: lab, site)")).toStdString());
    const QString none = m_dir.filePath(q("none.ini"));
    p = parse({q("read"), q("D0"), q("--profiles"), none, q("--profile"), q("site")});
    EXPECT_EQ(p.result, HostParse::Error);
    EXPECT_EQ(p.text.toStdString(), q("no profiles file %1 (for --profile site)").arg(none).toStdString());
    // Without --profile no file is read, whatever the default one holds.
    p = parse({q("read"), q("D0")}, env({{"XDG_CONFIG_HOME", m_dir.path().toUtf8().constData()}}));
    EXPECT_EQ(p.result, HostParse::Run) << p.text.toStdString();
}

// A profile serves every command: what one command does not take stays out
// of its run, and is not refused.
TEST_F(Layers, SettingsACommandDoesNotTakeAreLeftOut)
{
    const QString file = writeProfiles("[site]\nformat = csv\nperiod = 500\nbaud = 19200\n");
    const QStringList profile{q("--profiles"), file, q("--profile"), q("site")};
    Parsed p = parse(QStringList{q("write"), q("D0=1")} + profile);
    ASSERT_EQ(p.result, HostParse::Run) << p.text.toStdString();
    EXPECT_EQ(p.options.line.baud, 19200);
    EXPECT_EQ(p.options.format, HostOptions::Format::Table);
    EXPECT_EQ(p.options.periodMs, 0);
    p = parse(QStringList{q("watch"), q("D0")} + profile);
    ASSERT_EQ(p.result, HostParse::Run) << p.text.toStdString();
    EXPECT_EQ(p.options.format, HostOptions::Format::Csv);
    EXPECT_EQ(p.options.periodMs, 500);
    // A value is checked even where the command leaves it out.
    const QString bad = writeProfiles("[site]\nformat = xml\n");
    p = parse({q("write"), q("D0=1"), q("--profiles"), bad, q("--profile"), q("site")});
    EXPECT_EQ(p.result, HostParse::Error);
}

// One rule for the variables' names, from the options' long names; no two
// rows share one, and what changes the PLC's memory has none.
TEST(ProfileNames, EachVariableIsZentorAndTheLongNameInCapitals)
{
    EXPECT_EQ(environmentName("d,device"), q("ZENTOR_DEVICE"));
    EXPECT_EQ(environmentName("data-bits"), q("ZENTOR_DATA_BITS"));
    EXPECT_EQ(environmentName("t,timeout"), q("ZENTOR_TIMEOUT"));
    QSet<QString> seen;
    for (const auto &row : hostOptionRows()) {
        const QString name = environmentName(row.names);
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
        const QString flag = opt::flag(row.names);
        if (flag == q("--write") || flag == q("--allow-writes"))
            EXPECT_FALSE(layerMayHold(row)) << flag.toStdString();
    }
}

TEST(ProfileNames, TheProfilesFileFollowsTheBaseDirectoryRules)
{
    EXPECT_EQ(defaultProfilesFile(env({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}})),
              q("/cfg/zentor-host/profiles.ini"));
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say.
    EXPECT_EQ(defaultProfilesFile(env({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}})),
              q("/home/u/.config/zentor-host/profiles.ini"));
    EXPECT_EQ(defaultProfilesFile(env({{"HOME", "/home/u"}})), q("/home/u/.config/zentor-host/profiles.ini"));
}

// --print-settings: each value as the run holds it and where it came from;
// the command is not run.
TEST_F(Layers, PrintSettingsSaysWhereEachValueCameFrom)
{
    const QString file = writeProfiles("[site]\nbaud = 19200\nparity = even\ntimeout = 300\n");
    const Parsed p = parse({q("watch"), q("D0"), q("--print-settings"), q("--profiles"), file, q("--profile"),
                            q("site"), q("--timeout"), q("250")},
                           env({{"ZENTOR_PARITY", "odd"}}));
    ASSERT_EQ(p.result, HostParse::Help) << p.text.toStdString();
    const QString from = q("profile site (%1)").arg(file);
    EXPECT_TRUE(p.text.startsWith(q("settings of watch (profile site of %1):\n").arg(file))) << p.text.toStdString();
    const auto line = [&](const char *name, const char *value, const QString &source) {
        const QRegularExpression re(q("(?m)^  %1 +%2 +%3$").arg(q(name), QRegularExpression::escape(q(value)),
                                                               QRegularExpression::escape(source)));
        EXPECT_TRUE(p.text.contains(re)) << name << "\n" << p.text.toStdString();
    };
    line("baud", "19200", from);
    line("parity", "odd", q("environment ZENTOR_PARITY"));
    line("timeout", "250", q("command line"));
    line("station", "1", q("default"));
    line("device", "(built-in virtual PLC)", q("default"));
    // Without a command: every command's settings, and no address needed.
    const Parsed all = parse({q("--print-settings")}, env({{"ZENTOR_BAUD", "4800"}}));
    ASSERT_EQ(all.result, HostParse::Help) << all.text.toStdString();
    EXPECT_TRUE(all.text.contains(QRegularExpression(q("(?m)^  baud +4800 +environment ZENTOR_BAUD$"))));
    EXPECT_TRUE(all.text.contains(q("  listen "))) << all.text.toStdString();
}

}  // namespace
