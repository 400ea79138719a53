// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

void SetComInfo(COM_INFO *info)
{
    PLC_driver.comInfo = info;
    if (info) {
        info->statWord1 = 0;
        info->statWord2 = 0;
    }
}

void FlashLocalRegister(void *area, qint32 param1, qint32 param2)
{
    PLC_driver.localRegArea = area;
    PLC_driver.localRegParam1 = param1;
    PLC_driver.localRegParam2 = param2;
}

void RegistCallBackFuncIntf(ComCallBackFunc func, quint32 param)
{
    PLC_driver.callBackFunc = func;
    PLC_driver.callBackParam = param;
}

qint32 AddListReadVar(RW_VAR *var)
{
    Zentor_Electric &d = PLC_driver;
    const ListLock lock;
    if (var && var->count >= 0)
        d.readList.append(*var);
    return d.readList.size();
}

qint32 AppendWriteRecord(const RW_VAR &var)
{
    QList<RW_VAR> &list = PLC_driver.writeList;
    if (var.count < 0)
        return list.size();
    if (!WriteListHasRoom(1)) {
        MarkFailedIfQueued(list, var);
        return 0;
    }
    ForgetIfEmpty(list);
    list.append(var);
    return list.size();
}

qint32 AddListWriteVar(RW_VAR *var)
{
    Zentor_Electric &d = PLC_driver;
    const ListLock lock;
    return var ? AppendWriteRecord(*var) : d.writeList.size();
}
