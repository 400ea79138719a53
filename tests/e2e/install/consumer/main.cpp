// SPDX-License-Identifier: MIT
// Links the installed driver and calls it through its chief header.
#include <Zentor_Electric.h>

#include <cstdio>

int main()
{
    qint32 number = 0;
    const QString message = CheckAddrCorrect(QStringLiteral("D"), QStringLiteral("9000"), &number, 0, 1, 1);
    const qint32 x17 = AddrStringToInt(QStringLiteral("X"), QStringLiteral("17"));
    const qint32 noReply = GetDriverReturnValue(1, 2);
    std::printf("X17=%d code=%d %s\n", x17, noReply, message.toUtf8().constData());
    return x17 == 15 && noReply == 42 && message == QLatin1String("Address Format:dddd, range:0~8999") ? 0 : 1;
}
