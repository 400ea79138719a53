// SPDX-License-Identifier: MIT
// Set-up shared by every fuzz target and replay host, before the first input.
#include <QHash>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt hashes with a seed of its own in every process unless fixed; a
    // fixed seed makes an input take the same path in every run.
    qSetGlobalQHashSeed(0);
    return 0;
}
