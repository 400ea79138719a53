// SPDX-License-Identifier: MIT
// The check of a copy series (AddrMutilCopy), shared by the address target
// (everyday numbers of copies) and the edges target (65,536 and more).
#ifndef FUZZ_ADDRESS_CHECKS_H
#define FUZZ_ADDRESS_CHECKS_H

#include "FuzzSupport.h"

namespace fuzz {

// One entry per copy, at most 65,536 (none for an unknown kind or no
// copies): copy i at start + i x step in addresses as users write them, the
// kind's last address for one past it and its first for one before it; each
// number checked, the texts at both ends and in the middle read back in the
// kind's notation; the question when a copy passed either end (languages 0
// and 1 only). Lists that already hold entries are emptied first.
inline void CheckCopySeries(const QString &kindText, qint32 start, qint32 copies, qint32 step, qint32 language)
{
    QStringList texts;
    QVector<qint32> numbers;
    texts << QStringLiteral("old");
    numbers << -7;
    const QString question = AddrMutilCopy(kindText, start, copies, step, texts, numbers, language);
    FUZZ_CHECK(texts.size() == numbers.size(), "%d texts, %d numbers", int(texts.size()), int(numbers.size()));
    const RegisterKind *kind = FindKind(kindText);
    if (!kind || copies <= 0) {
        FUZZ_CHECK(texts.isEmpty() && question.isEmpty(), "a series for an unknown kind or no copies");
        return;
    }
    const int entries = int(qMin(copies, kMaxAccessUnits));
    FUZZ_CHECK(texts.size() == entries, "%d entries for %d copies", int(texts.size()), int(copies));
    const qint64 first = kind->addressOffset;
    const qint64 last = kind->largestAddress();
    bool cut = false;
    for (int i = 0; i < entries; ++i) {
        const qint64 want = first + qint64(start) + qint64(i + 1) * step;
        cut = cut || want > last || want < first;
        FUZZ_CHECK(numbers.at(i) == qBound(first, want, last), "copy %d: %d, not %lld", i, int(numbers.at(i)),
                   (long long)qBound(first, want, last));
    }
    for (int i : {0, entries / 2, entries - 1}) {
        bool ok = false;
        const qint64 v = texts.at(i).toLongLong(&ok, kind->notation);
        FUZZ_CHECK(ok && v == numbers.at(i), "entry %d: text does not name %d", i, int(numbers.at(i)));
    }
    if (language != 0 && language != 1)
        FUZZ_CHECK(question.isEmpty(), "question for language %d", int(language));
    else
        FUZZ_CHECK(question.isEmpty() == !cut, "question %s for a series %s", question.isEmpty() ? "missing" : "given",
                   cut ? "cut" : "whole");
}

}  // namespace fuzz

#endif
