#include "driver/DriverInternal.h"
#include "frames/FrameFormat.h"

qint32 CheckGetData(const QByteArray *reply, qint32 length)
{
    if (!reply || PLC_driver.protocolList.isEmpty())
        return 0;
    // Never look past the bytes that are really there.
    const qint32 n = qMin(length, qint32(reply->size()));
    if (n <= 4)
        return 0;
    const char *r = reply->constData();
    if (r[0] != frame::ACK || r[n - 3] != frame::ETX)
        return 0;
    const quint8 sum = frame::Checksum(r, 1, n - 3);
    if (r[n - 2] != frame::HexDigit(sum >> 4) || r[n - 1] != frame::HexDigit(sum))
        return 0;
    switch (PLC_driver.protocolList.first().var.rwFlag) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}
