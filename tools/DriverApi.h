// SPDX-License-Identifier: MIT
// The driver as a host sees it: a shared library opened with dlopen and its
// entry points found by name. The record types come from the chief header;
// nothing of the library is linked in.
#ifndef TOOLS_DRIVER_API_H
#define TOOLS_DRIVER_API_H

#include "driver/Zentor_Electric.h"

#include <QString>

class DriverApi
{
public:
    DriverApi() = default;
    ~DriverApi();
    DriverApi(const DriverApi &) = delete;
    DriverApi &operator=(const DriverApi &) = delete;

    // The library built next to this tool, or the installed one.
    static QString defaultPath();

    // Opens the library and resolves every entry point; false with a reason.
    bool load(const QString &path, QString *error);

    decltype(&::SetComInfo) SetComInfo = nullptr;
    decltype(&::RegistCallBackFuncIntf) RegistCallBackFuncIntf = nullptr;
    decltype(&::ComCommunication) ComCommunication = nullptr;
    decltype(&::DataCom) DataCom = nullptr;
    decltype(&::GetDriverReturnValue) GetDriverReturnValue = nullptr;
    decltype(&::ReCreatReadVarList) ReCreatReadVarList = nullptr;
    // A cyclic entry as it is, with its own station: several stations' lists.
    decltype(&::AddListReadVar) AddListReadVar = nullptr;
    decltype(&::AddListOnceReadVar) AddListOnceReadVar = nullptr;
    decltype(&::GetRegisterData) GetRegisterData = nullptr;
    decltype(&::SetRegisterData) SetRegisterData = nullptr;
    decltype(&::CheckAddrCorrect) CheckAddrCorrect = nullptr;
    decltype(&::AddrStringToInt) AddrStringToInt = nullptr;

    // A copy of the driver's cyclic list (PLC_driver.readList, a member a
    // host may read), taken under the driver's list lock: not from inside
    // the completion callback, which holds that lock.
    QList<RW_VAR> cyclicList() const;

private:
    void *m_handle = nullptr;
    Zentor_Electric *m_object = nullptr;  // this library copy's PLC_driver
};

#endif
