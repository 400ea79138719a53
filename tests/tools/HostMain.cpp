// SPDX-License-Identifier: MIT
// The host's tests run inside a QCoreApplication, as the host does.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentor-host"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
