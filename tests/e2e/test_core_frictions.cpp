// SPDX-License-Identifier: MIT
// Small frictions of the command line, end to end: a project read from a
// pipe, and a device named by a path relative to the working folder.
#include "HostRun.h"
#include "PtyServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString q(const char *s)
{
    return QString::fromUtf8(s);
}

TEST(CoreFrictions, AProjectComesThroughAPipe)
{
    for (const char *path : {"/dev/stdin", "-"}) {
        SCOPED_TRACE(path);
        QProcess p;
        p.start(q(ZENTOR_HOST_PATH), {q("read"), q("--library"), q(ZENTOR_LIBRARY_PATH), q("--project"), q(path),
                                       q("--vplc-set"), q("D7=4321")});
        ASSERT_TRUE(p.waitForStarted(10000));
        p.write("level D7\n# a comment\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.contains(q("D7 = 4321 (0x10E1)   level"))) << out.toStdString() << err.toStdString();
    }
}

// `-d p1.tty` in the folder that holds the link, as `./p1.tty`.
TEST(CoreFrictions, ARelativeDevicePathOpensTheFileHere)
{
    PtyServer server(VirtualPlc(1));
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::link(server.slavePath(), dir.filePath(q("p1.tty"))));
    server.withPlc([](VirtualPlc &plc) { plc.setWord(0x1C00 + 2 * 5, 77); });  // D5
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(q(ZENTOR_HOST_PATH), {q("read"), q("D5"), q("--library"), q(ZENTOR_LIBRARY_PATH), q("-d"), q("p1.tty")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << QString::fromUtf8(p.readAllStandardError()).toStdString();
    EXPECT_TRUE(out.contains(q("D5 = 77"))) << out.toStdString();
    server.stop();
}

}  // namespace
