// SPDX-License-Identifier: MIT
#include "VirtualDevice.h"

#include <cstdio>

bool VirtualDevice::start(const VirtualPlcSettings &s, QString *error)
{
    m_replayed = s.replay;
    return m_plc.start(s, error);
}

VirtualDevice::~VirtualDevice()
{
    QString error;
    if (!m_plc.finish(&error))
        std::fprintf(stderr, "zentor-host: virtual PLC history: %s\n", error.toUtf8().constData());
}

void VirtualDevice::setHostDataFormat(int dataBits, char parity)
{
    if (PtyServer *server = m_plc.server())
        server->setHostDataFormat(dataBits, parity);
}

QString VirtualDevice::replayWords(const PtyStats &s) const
{
    QString line;
    if (s.replaying) {
        line += QStringLiteral("; replaying %1: %2 requests as recorded").arg(m_replayed).arg(s.replayAsRecorded);
        if (s.replayDiffered)
            line += QStringLiteral(", %1 NOT as recorded (another command or settings?)").arg(s.replayDiffered);
        if (s.replayPastTheEnd)
            line += QStringLiteral(", %1 past the end of the capture (not answered)").arg(s.replayPastTheEnd);
    }
    return line;
}

QString VirtualDevice::statsLine() const
{
    const PtyStats s = m_plc.stats();
    return QStringLiteral("virtual PLC: ") + servedStatsLine(s, replayWords(s));
}
