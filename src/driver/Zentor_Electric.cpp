// SPDX-License-Identifier: MIT
#include "driver/DriverInternal.h"

#include <cstring>

// The one driver object, built by the library's static initialiser.
Zentor_Electric PLC_driver;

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
      callBackParam(0),
      extendIndexed(0),
      hostWriteSeq(0)
{
    readList.clear();
    writeList.clear();
    onceReadList.clear();
    protocolList.clear();
    spareList.clear();
    finishedFrames.clear();
    for (int i = 0; i < kKindCount; ++i) {
        const RegisterKind &k = KindTable()[i];
        std::memset(k.area(*this), 0, size_t(k.elements) * size_t(k.elementBytes()));
    }
}

// The host stops polling and data access before it unloads the library, so
// no lock is taken here; the members go in reverse order of declaration.
Zentor_Electric::~Zentor_Electric() = default;
