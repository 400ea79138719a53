// SPDX-License-Identifier: MIT
#include "image/StationBlocks.h"

namespace {

// Exact, case-sensitive: the text is the kind's, character for character.
bool IsKindText(const QString &text, const char *kindText)
{
    const QChar *c = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (kindText[i] == '\0' || c[i].unicode() != quint8(kindText[i]))
            return false;
    }
    return kindText[n] == '\0';
}

}  // namespace

void FindOrAppendBlocks(Zentor_Electric &drv, qint32 station, const RegisterKind &kind, qint64 first, int step,
                        BlockIndexes &at)
{
    const int n = at.size();
    for (int k = 0; k < n; ++k)
        at[k] = -1;
    const qint64 last = first + qint64(step) * (n - 1);
    int found = 0;
    const QList<EXTENDVAR> &blocks = drv.extendList;
    for (int i = 0; i < blocks.size() && found < n; ++i) {
        const EXTENDVAR &b = blocks.at(i);
        if (b.station != station || b.startAddr < first || b.startAddr > last || (b.startAddr - first) % step != 0)
            continue;
        int &slot = at[int((b.startAddr - first) / step)];
        if (slot < 0 && IsKindText(b.regType, kind.text)) {
            slot = i;
            ++found;
        }
    }
    for (int k = 0; k < n && found < n; ++k) {
        if (at[k] >= 0)
            continue;
        EXTENDVAR block;
        block.station = station;
        block.regType = QLatin1String(kind.text);
        block.startAddr = qint32(first + qint64(step) * k);
        block.data = QByteArray(4, '\0');
        drv.extendList.append(block);
        at[k] = drv.extendList.size() - 1;
        ++found;
    }
}
