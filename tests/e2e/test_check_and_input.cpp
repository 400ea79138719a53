// SPDX-License-Identifier: MIT
// Address validation with the driver's own messages, and bad input of
// every sort: a clear message and the documented exit status.
#include "HostRun.h"

#include <QTemporaryDir>

namespace {

using e2e::args;
using e2e::host;
using e2e::said;

// Runs the host once per command line and judges the returned Run by its exit status and text. The
// Check tests read verdicts from stdout, because there a refusal is the result that was asked for,
// while the BadInput refusals are looked for on stderr. CheckCases feeds only the first test; the
// others keep their inputs beside their expectations. Tests share no changing state and each run
// is a process of its own, so their order does not matter.
struct CheckCase { const char *address; const char *english; const char *chinese; };

// Each row breaks one rule. X and Y count in octal, so X778 fails on its digit 8 and Y1000 is one
// past Y777. D8990:11 starts in range but ends at 8990 + 11 - 1 = 9000. SM8999 and 32CV199 lie
// just below their areas. S1001 and CV201 are two past the end, because the driver itself accepts
// S1000 and CV200, which a later test covers.
const CheckCase CheckCases[] = {
    {"X778", "Address Format:ooo, range:0~777", "地址格式:ooo, 范围:0~777"},
    {"Y1000", "Address Format:ooo, range:0~777", "地址格式:ooo, 范围:0~777"},
    {"M9000", "Address Format:dddd, range:0~8999", "地址格式:dddd, 范围:0~8999"},
    {"D8990:11", "Address Format:dddd, range:0~8999", "地址格式:dddd, 范围:0~8999"},
    {"SM8999", "Address Format:dddd, range:9000~9255", "地址格式:dddd, 范围:9000~9255"},
    {"S1001", "Address Format:ddd, range:0~999", "地址格式:ddd, 范围:0~999"},
    {"TV300", "Address Format:ddd, range:0~255", "地址格式:ddd, 范围:0~255"},
    {"CV201", "Address Format:ddd, range:0~199", "地址格式:ddd, 范围:0~199"},
    {"32CV199", "Address Format:ddd, range:200~255", "地址格式:ddd, 范围:200~255"},
    {"Q12", "Didn't have this register!", "无此寄存器!"},
    {"D", "The register address can not be null!", "寄存器地址不能为空!"},
    {"D1 0", "The register address can not contain spaces!", "寄存器地址不能包含空格!"},
};

TEST(Check, RefusedAddressesGetTheDriversMessageInBothLanguages)
{
    for (const CheckCase &c : CheckCases) {
        SCOPED_TRACE(c.address);
        const QString a = QString::fromUtf8(c.address);
        e2e::Run r = host({QStringLiteral("check"), a, QStringLiteral("--lang"), QStringLiteral("en")});
        EXPECT_EQ(r.exitCode, 2) << said(r);
        // Only the start is compared, since check prints a closing count after the verdicts.
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("%1: %2\n").arg(a, QString::fromUtf8(c.english)))) << said(r);
        r = host({QStringLiteral("check"), a, QStringLiteral("--lang"), QStringLiteral("zh")});
        EXPECT_EQ(r.exitCode, 2) << said(r);
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("%1: %2\n").arg(a, QString::fromUtf8(c.chinese)))) << said(r);
    }
}

TEST(Check, AcceptedAddressesShowTheirRegisterNumbers)
{
    const e2e::Run r = host(args({"check", "X17", "SD9000", "32CV255", "D8990:10", "Y0:512"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    // The whole output is compared, order and closing count included. Register numbers are offsets
    // into the area: octal 17 is 1 * 8 + 7 = 15, SD9000 is 9000 - 9000 = 0 and 32CV255 is 255 -
    // 200 = 55. A count ends at start + count - 1, so Y0:512 ends at 511, which is written Y777 in
    // octal.
    EXPECT_EQ(r.out, QStringLiteral("X17: accepted, register number 15\n"
                                    "SD9000: accepted, register number 0\n"
                                    "32CV255: accepted, register number 55\n"
                                    "D8990:10: accepted, register numbers 8990 to 8999 (D8990 to D8999)\n"
                                    "Y0:512: accepted, register numbers 0 to 511 (Y0 to Y777)\n"
                                    "checked 5, rejected 0\n"));
}

TEST(Check, AddressesOnePastTheLastOneAreRefusedByTheHost)
{
    // The driver's range test lets these pass, though the PLC has no such
    // register: reads would show nothing of the PLC, writes land past the area.
    const e2e::Run r = host(args({"check", "S1000", "T256", "C256", "TV256", "CV200", "SM9256", "SD9256", "32CV256",
                                  "32CV250:7", "CV199", "32CV250:6"}));
    // One refused address is enough for status 2, even though two of the eleven are accepted.
    EXPECT_EQ(r.exitCode, 2) << said(r);
    // The last two entries are the accepted neighbours of refused ones and pin the limit from both
    // sides: 32CV250:7 would end at 250 + 7 - 1 = 256, while 32CV250:6 ends at 255. The newline
    // added to each text makes it match up to the end of its line, so register number 199 cannot
    // match a longer number.
    for (const char *refused : {"S1000: accepted by the driver, but past the last S address S999: refused here",
                                "T256: accepted by the driver, but past the last T address T255: refused here",
                                "C256: accepted by the driver, but past the last C address C255: refused here",
                                "TV256: accepted by the driver, but past the last TV address TV255: refused here",
                                "CV200: accepted by the driver, but past the last CV address CV199: refused here",
                                "SM9256: accepted by the driver, but past the last SM address SM9255: refused here",
                                "SD9256: accepted by the driver, but past the last SD address SD9255: refused here",
                                "32CV256: accepted by the driver, but past the last 32CV address 32CV255: refused here",
                                "32CV250:7: accepted by the driver, but past the last 32CV address 32CV255: refused here",
                                "CV199: accepted, register number 199",
                                "32CV250:6: accepted, register numbers 50 to 55 (32CV250 to 32CV255)"})
        EXPECT_TRUE(r.out.contains(QLatin1String(refused) + QLatin1Char('\n'))) << refused << said(r);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("checked 11, rejected 9\n"))) << said(r);
}

TEST(BadInput, EveryRefusalHasAMessageAndItsExitStatus)
{
    struct Case { QStringList arguments; int exitCode; const char *message; };
    // Status 2 stands for input the host refuses, status 3 for a device or driver library it
    // cannot open; a project file that cannot be read counts as input. In the large-count case an
    // f32 takes two registers, so 1111111110 values need 2222222220, above the 2147483647 a 32-bit
    // int holds.
    const Case cases[] = {
        {args({"read", "D9000"}), 2, "D9000: Address Format:dddd, range:0~8999"},
        {args({"read", "D9000", "--lang", "zh"}), 2, "D9000: 地址格式:dddd, 范围:0~8999"},
        {args({"read", "100"}), 2, "'100' is no address"},
        {args({"write", "CV200=5"}), 2, "CV200: accepted by the driver, but past the last CV address CV199"},
        {args({"read", "D0:0"}), 2, "the count after ':' must be a whole number of 1 or more"},
        // More registers than an int holds: past the end, not wrapped round.
        {args({"read", "D10:1111111110:f32"}), 2, "D10:1111111110:f32: Address Format:dddd, range:0~8999"},
        {args({"write", "D0"}), 2, "'D0' is no assignment"},
        {args({"write", "D0=70000"}), 2, "'70000' is no value for D"},
        {args({"write", "M0=2"}), 2, "'2' is no bit value (0 or 1)"},
        {args({"write", "D0:2=1"}), 2, "give one value per register"},
        {args({"read"}), 2, "read needs at least one address"},
        {args({"fetch", "D0"}), 2, "unknown command 'fetch'"},
        {args({"read", "D0", "--bogus"}), 2, "Unknown option 'bogus'"},
        {args({"read", "D0", "--baud", "fast"}), 2, "--baud must be a positive number"},
        {args({"read", "D0", "--vplc-faults", "nak"}), 2, "--vplc-faults needs --vplc-fault-rate"},
        {args({"read", "D0", "--vplc-fault-rate", "1", "--vplc-faults", "nak,gremlins"}), 2, "unknown fault 'gremlins'"},
        {args({"read", "D0", "--device", "/dev/null", "--vplc-seed", "3"}), 2, "--vplc-seed is for the built-in virtual PLC"},
        {args({"read", "D0", "--duration", "1"}), 2, "--duration belongs to watch"},
        {args({"read", "D0", "--device", "/nonexistent/ttyUSB9"}), 3, "cannot open /nonexistent/ttyUSB9"},
        {args({"read", "D0", "--library", "/nonexistent/libZentor_Electric.so.1"}), 3, "cannot load the driver"},
        {args({"read", "D0", "--project", "/nonexistent/project.txt"}), 2, "/nonexistent/project.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const e2e::Run r = host(c.arguments);
        // Checked apart from the status, because the exit code of a crashed process means nothing.
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, c.exitCode) << said(r);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << said(r);
        // Stdout must stay empty on a refusal, so a program reading the host through a pipe never
        // takes an error text for a value.
        EXPECT_TRUE(r.out.isEmpty()) << said(r);
    }
}

TEST(BadInput, AProjectFileLineThatIsNoVariableNamesItsLine)
{
    QTemporaryDir dir;
    const QString path = e2e::writeFile(dir, "p.txt", "# comment\nlevel D100\nbroken D1 D2 D3\n");
    const e2e::Run r = host(args({"plan", "--project"}) << path);
    EXPECT_EQ(r.exitCode, 2) << said(r);
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1:3: expected [NAME] ADDRESS[:COUNT]").arg(path))) << said(r);
}

TEST(BadInput, HelpListsTheCommandsAndExitStatuses)
{
    const e2e::Run r = host(args({"--help"}));
    EXPECT_EQ(r.exitCode, 0) << said(r);
    // Looks for key fragments only, so the help text may be reworded or laid out anew as long as
    // these commands, options and the status section stay.
    for (const char *word : {"read ADDRESS", "write ADDRESS=VALUE", "watch ADDRESS", "check ADDRESS", "plan ADDRESS",
                             "--device", "--vplc-fault-rate", "Exit status"})
        EXPECT_TRUE(r.out.contains(QLatin1String(word))) << word;
}

}  // namespace
