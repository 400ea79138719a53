#include "driver/Zentor_Electric.h"

#include <cstring>

// The one driver object, built by the library's static initialiser.
Zentor_Electric PLC_driver;

Zentor_Electric::Zentor_Electric()
    : localRegArea(nullptr),
      localRegParam1(0),
      localRegParam2(0),
      comInfo(nullptr),
      curVar(),
      comMode(100),
      writeCount(0),
      onceReadCount(0),
      readCount(0),
      comFailed(false),
      callBackFunc(nullptr),
      callBackParam(0),
      hostWriteSeq(0)
{
    readList.clear();
    writeList.clear();
    onceReadList.clear();
    protocolList.clear();
    spareList.clear();
    std::memset(xArea, 0, sizeof xArea);
    std::memset(yArea, 0, sizeof yArea);
    std::memset(mArea, 0, sizeof mArea);
    std::memset(smArea, 0, sizeof smArea);
    std::memset(sArea, 0, sizeof sArea);
    std::memset(tArea, 0, sizeof tArea);
    std::memset(cArea, 0, sizeof cArea);
    std::memset(dArea, 0, sizeof dArea);
    std::memset(sdArea, 0, sizeof sdArea);
    std::memset(tvArea, 0, sizeof tvArea);
    std::memset(cvArea, 0, sizeof cvArea);
    std::memset(cv32Area, 0, sizeof cv32Area);
}

// The host stops polling and data access before it unloads the library, so
// no lock is taken here; the members go in reverse order of declaration.
Zentor_Electric::~Zentor_Electric() = default;
