// SPDX-License-Identifier: MIT
// The option table: each command's help, the refusals of options that do
// not go with a command or the line, and the values the rows read.
#include "HostOptionRows.h"
#include "HostOptions.h"
#include "PortSetup.h"
#include "ServerOptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

struct Parsed
{
    HostParse result;
    HostOptions options;
    QString text;
};

Parsed parse(const QStringList &args)
{
    Parsed p;
    p.result = parseHostOptions(QStringList{q("zentor-host")} + args, &p.options, &p.text);
    return p;
}

// Whether the help text lists the option (not merely a longer one that
// begins with its name, as --rs485 and --rs485-delay-after).
bool lists(const QString &help, const QString &flag)
{
    return help.contains(QRegularExpression(QRegularExpression::escape(flag) + q("(?=[ ,<\\n])")));
}

TEST(HostOptionTable, EachCommandsHelpListsExactlyItsOptions)
{
    std::vector<QString> every;
    for (const auto &row : hostOptionRows())
        every.push_back(opt::flag(row.names));
    for (const auto &row : serverOptionRows())
        every.push_back(opt::flag(row.names, q("vplc-")));
    for (const HostCommand &c : hostCommands()) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse({q(c.name), q("--help")});
        ASSERT_EQ(p.result, HostParse::Help);
        EXPECT_TRUE(p.text.contains(QLatin1String(c.synopsis)));
        const QStringList taken = hostOptionNames(q(c.name));
        EXPECT_FALSE(taken.isEmpty());
        for (const QString &flag : every)
            EXPECT_EQ(lists(p.text, flag), taken.contains(flag)) << flag.toStdString();
    }
    // The watch-only options are exactly watch's.
    for (const char *flag : {"--duration", "--passes", "--interval", "--period", "--write"}) {
        EXPECT_TRUE(hostOptionNames(q("watch")).contains(q(flag)));
        EXPECT_FALSE(hostOptionNames(q("read")).contains(q(flag)));
    }
    // The general help lists every option and every command.
    const Parsed all = parse({q("--help")});
    for (const QString &flag : every)
        EXPECT_TRUE(lists(all.text, flag)) << flag.toStdString();
    for (const HostCommand &c : hostCommands())
        EXPECT_TRUE(all.text.contains(QLatin1String(c.synopsis)));
}

// Every option some command does not take is refused there, with the
// commands that do take it named.
TEST(HostOptionTable, AnOptionOfAnotherCommandIsRefusedNamingItsCommands)
{
    int refused = 0;
    for (const auto &row : hostOptionRows()) {
        if (row.commands == Cmd::Every)
            continue;
        for (const HostCommand &c : hostCommands()) {
            if (row.commands & c.bit)
                continue;
            QStringList args{q(c.name), q("D0"), opt::flag(row.names)};
            if (row.valueName)
                args << q("1");
            const Parsed p = parse(args);
            SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
            EXPECT_EQ(p.result, HostParse::Error);
            EXPECT_TRUE(p.text.startsWith(opt::flag(row.names) + q(" belongs to "))) << p.text.toStdString();
            ++refused;
        }
    }
    EXPECT_GT(refused, 20);
    struct Case { QStringList args; const char *said; };
    const Case cases[] = {
        {{q("read"), q("D0"), q("--period"), q("500")}, "--period belongs to watch"},
        {{q("watch"), q("D0"), q("--no-verify")}, "--no-verify belongs to write"},
        {{q("write"), q("D0=1"), q("--format"), q("csv")}, "--format belongs to read"},
        {{q("check"), q("D0"), q("--project"), q("p")}, "--project belongs to read, write, watch"},
        {{q("check"), q("D0"), q("--capture"), q("c")}, "--capture belongs to read, write, watch and serve"},
        {{q("scan"), q("--capture"), q("c")}, "--capture belongs to read, write, watch and serve"},
        {{q("scan"), q("--retries"), q("3")}, "--retries belongs to read, write, watch, check, plan and serve"},
        {{q("plan"), q("D0"), q("--no-header")}, "--no-header belongs to read"},
        {{q("read"), q("D0"), q("--flow"), q("hardware")}, "--flow needs a real line (--device)"},
        {{q("read"), q("D0"), q("-d"), q("/dev/null"), q("--vplc-echo")},
         "--vplc-echo is for the built-in virtual PLC, not for --device"},
        {{q("read"), q("D0"), q("--rs485-delay-after"), q("5")},
         "--rs485-delay-before and --rs485-delay-after need --rs485"},
        {{q("read"), q("D0"), q("--vplc-replay"), q("x"), q("--vplc-set"), q("D0=1")},
         "--vplc-set does not go with --vplc-replay: the capture says what the line did"},
        {{q("read"), q("D0"), q("--station"), q("256")}, "--station must be 0 to 255"},
        {{q("watch"), q("D0"), q("--duration"), q("-1")}, "--duration must be a positive number of seconds"},
        {{q("read"), q("D0"), q("--parity"), q("mark")}, "--parity must be none, even or odd"},
        {{q("read")}, "read needs at least one address"},
        {{q("fetch")}, "unknown command 'fetch'"},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result, HostParse::Error) << c.said;
        // Commands added later may take the option too: what is said first.
        EXPECT_TRUE(p.text.startsWith(q(c.said))) << p.text.toStdString();
    }
}

TEST(HostOptionTable, RowsReadTheirValuesIntoTheSettings)
{
    const Parsed p = parse({q("watch"), q("D0"), q("-b"), q("19200"), q("--parity"), q("even"), q("--data-bits"),
                            q("7"), q("--stop-bits"), q("2"), q("-s"), q("3"), q("--format"), q("jsonl"),
                            q("--no-header"), q("--period"), q("250"), q("--write"), q("D1=2"), q("--write"),
                            q("D2=3"), q("--vplc-seed"), q("9"), q("--check-header"), q("on")});
    ASSERT_EQ(p.result, HostParse::Run) << p.text.toStdString();
    const HostOptions &o = p.options;
    EXPECT_EQ(o.line.baud, 19200);
    EXPECT_EQ(o.line.parity, Parity::Even);
    EXPECT_EQ(o.line.dataBits, 7);
    EXPECT_EQ(o.line.stopBits, 2);
    EXPECT_EQ(o.station, 3);
    EXPECT_EQ(o.format, HostOptions::Format::JsonLines);
    EXPECT_TRUE(o.noHeader);
    EXPECT_EQ(o.periodMs, 250);
    EXPECT_EQ(o.writes, (QStringList{q("D1=2"), q("D2=3")}));
    EXPECT_EQ(o.line.headerCheck, zentor::LineDiscipline::HeaderCheck::On);
    ASSERT_TRUE(o.vplc);
    EXPECT_EQ(o.vplc->seed, 9u);
    EXPECT_EQ(o.vplc->station, 3) << "the virtual PLC answers as --station unless --vplc-station says otherwise";
    EXPECT_EQ(o.vplc->paceBaud, 19200);
    EXPECT_EQ(o.vplc->paceBitsPerByte, 1 + 7 + 1 + 2);
    EXPECT_FALSE(parse({q("read"), q("D0"), q("-d"), q("/dev/ttyS0")}).options.vplc)
        << "a run on a device sets up no virtual PLC";
}

// `-d p1.tty` names the file here, as `./p1.tty` does; a bare name that is
// no file here stays a name under /dev, as the serial port library takes it.
TEST(HostOptionTable, ARelativeDevicePathIsTheFileHere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QFile f(q("p1.tty"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QDir().mkdir(q("sub")));
    const QString here = QDir(dir.path()).canonicalPath();
    EXPECT_EQ(parse({q("read"), q("D0"), q("-d"), q("p1.tty")}).options.line.device, here + q("/p1.tty"));
    EXPECT_EQ(parse({q("read"), q("D0"), q("-d"), q("sub/../p1.tty")}).options.line.device,
              here + q("/p1.tty"));
    EXPECT_EQ(parse({q("read"), q("D0"), q("-d"), q("ttyUSB7")}).options.line.device, q("ttyUSB7"));
    EXPECT_EQ(parse({q("read"), q("D0"), q("-d"), q("/dev/ttyUSB7")}).options.line.device, q("/dev/ttyUSB7"));
    QDir::setCurrent(before);
}

// The lock file that names a port's holder is the device's own, whatever
// link the user opened it by (/dev/serial/by-id/..., a symlink of one's own).
TEST(PortSetup, TheLockFileIsTheLinkedDevicesOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(q("ttyFAKE3"));
    QFile f(device);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(q("by-id"))));
    const QString link = dir.filePath(q("by-id/usb-Maker_Adapter_A1-if00-port0"));
    ASSERT_TRUE(QFile::link(device, link));
    const QString chain = dir.filePath(q("plc"));
    ASSERT_TRUE(QFile::link(link, chain));
    EXPECT_EQ(lockFileName(device), q("LCK..ttyFAKE3"));
    EXPECT_EQ(lockFileName(link), q("LCK..ttyFAKE3"));
    EXPECT_EQ(lockFileName(chain), q("LCK..ttyFAKE3"));
    EXPECT_EQ(lockFileName(q("/dev/ttyUSB0")), q("LCK..ttyUSB0")) << "a device that is not there keeps its name";
}

}  // namespace
