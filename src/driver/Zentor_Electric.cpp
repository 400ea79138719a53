// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

#include <cstring>
#include <new>

// The one driver object and the driver's own state beside it, built by the
// library's static initialiser in this order.
Zentor_Electric PLC_driver;
DriverState driverState;

Zentor_Electric::Zentor_Electric()
    : localRegArea(nullptr),
      localRegParam1(0),
      localRegParam2(0),
      comInfo(nullptr),
      curVar(),
      comMode(kModeNone),
      writeCount(0),
      onceReadCount(0),
      readCount(0),
      comFailed(false),
      callBackFunc(nullptr),
      callBackParam(0)
{
    readList.clear();
    writeList.clear();
    onceReadList.clear();
    protocolList.clear();
    spareList.clear();
    for (const RegisterKind &k : kKindTable)
        std::memset(k.area(*this), 0, size_t(k.elements) * size_t(k.elementBytes()));
}

// The host stops polling and data access before it unloads the library, so
// no lock is taken here; the members go in reverse order of declaration.
Zentor_Electric::~Zentor_Electric() = default;

void ResetDriver()
{
    PLC_driver.~Zentor_Electric();
    new (&PLC_driver) Zentor_Electric();
    driverState.~DriverState();
    new (&driverState) DriverState();
}
