// SPDX-License-Identifier: MIT
// Where the values of a kind live for one access: the per-station blocks in
// multi-station mode, else the kind's image area. Storing replies, host
// reads and host writes all choose through OnValues.
#ifndef IMAGE_VALUES_H
#define IMAGE_VALUES_H

#include "image/RegisterKinds.h"

// A set of handlers, one per area element type, as one callable.
template <typename... F>
struct Overload : F...
{
    using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

// Runs blocks() in multi-station mode, otherwise image(area) with the kind's
// area as Area<quint8>, Area<quint16> or Area<quint32>.
template <typename Image, typename Blocks>
void OnValues(Zentor_Electric &drv, const RegisterKind &kind, Image &&image, Blocks &&blocks)
{
    if (drv.comInfo && drv.comInfo->multiStation != 0) {
        blocks();
        return;
    }
    switch (kind.unit) {
    case Unit::Bit:
        image(AreaOf<quint8>(kind, drv));
        break;
    case Unit::Word16:
        image(AreaOf<quint16>(kind, drv));
        break;
    case Unit::Word32:
        image(AreaOf<quint32>(kind, drv));
        break;
    }
}

#endif
