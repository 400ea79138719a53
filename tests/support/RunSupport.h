// SPDX-License-Identifier: MIT
// Small pieces shared by the long runs (stress, soak): run lengths from the
// environment and entries of the host's cyclic list.
#ifndef RUN_SUPPORT_H
#define RUN_SUPPORT_H

#include "driver/Zentor_Electric.h"

#include <QString>

#include <cstdlib>

// The number in the environment variable, or the fallback when it is unset
// or empty.
inline long long EnvNumber(const char *name, long long fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

// One entry of the host's cyclic list: a kind, a first register and a count.
inline Keyboard ListEntry(const char *kind, int start, int count)
{
    Keyboard k;
    k.flag1 = k.flag2 = k.flag3 = k.flag4 = 0;
    k.regType = QString::fromLatin1(kind);
    k.addrText = QString::number(start);
    k.startAddr = start;
    k.count = count;
    k.spare = 0;
    return k;
}

#endif
