// SPDX-License-Identifier: MIT
#include "LineSettings.h"

int lineBitsPerByte(const PortSettings &settings)
{
    const int parity = settings.parity == Parity::None ? 0 : 1;
    const int stop = settings.stopBits == 2 ? 2 : 1;
    return 1 + settings.dataBits + parity + stop;
}

char parityLetter(Parity parity)
{
    return parity == Parity::Even ? 'E' : parity == Parity::Odd ? 'O' : 'N';
}

QString parityWord(Parity parity)
{
    switch (parity) {
    case Parity::None: return QStringLiteral("none");
    case Parity::Even: return QStringLiteral("even");
    case Parity::Odd: return QStringLiteral("odd");
    case Parity::Mark: return QStringLiteral("mark");
    case Parity::Space: return QStringLiteral("space");
    }
    return QString();
}

QString flowWord(FlowControl flow)
{
    switch (flow) {
    case FlowControl::None: return QStringLiteral("none");
    case FlowControl::Hardware: return QStringLiteral("hardware");
    case FlowControl::Software: return QStringLiteral("software");
    }
    return QString();
}

QString headerCheckText(zentor::LineDiscipline::HeaderCheck check)
{
    switch (check) {
    case zentor::LineDiscipline::HeaderCheck::On: return QStringLiteral("on");
    case zentor::LineDiscipline::HeaderCheck::Off: return QStringLiteral("off");
    case zentor::LineDiscipline::HeaderCheck::Auto: break;
    }
    return QStringLiteral("auto");
}

QString parityText(Parity parity)
{
    return QStringLiteral("--parity ") + parityWord(parity);
}

QString flowText(FlowControl flow)
{
    return QStringLiteral("--flow ") + flowWord(flow);
}
