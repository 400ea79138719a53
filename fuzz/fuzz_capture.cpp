// SPDX-License-Identifier: MIT
// The capture-file reader (sim/CaptureFile) fed any text: the header, its
// version, commands, settings, times and bytes of every shape, comments,
// blank lines, CR LF endings; a capture it reads is written again, read
// again, and replayed.
//
// What must hold:
//   - a text is read, or refused with "line N: reason" for a line it has,
//     or as an empty file;
//   - a capture read has events in time order, each '>' or '<' with bytes;
//   - written by CaptureWriter and read back, it has the same events,
//     command, settings and start (as one line each; texts with a NUL and
//     settings not named by a word, which the host never writes, left out);
//   - its replay answers each recorded frame with the bytes received after
//     it, at their times after it, in order, and counts a frame asked for
//     as recorded or not.
#include "CaptureFile.h"
#include "ReplayPlan.h"

#include "FuzzSupport.h"

#include <QDir>

#include <unistd.h>

namespace {

using fuzz::Reader;

const QString &FilePath()
{
    static const QString path = QDir::tempPath() + QStringLiteral("/fuzz_capture.%1.cap").arg(qint64(::getpid()));
    return path;
}

// What the writer makes of a text: one line.
QString OneLine(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

// Texts the writer keeps as they are: no line breaks or NULs, and for a
// setting's name no blank (it ends the name).
bool Plain(const QString &s, bool name = false)
{
    for (QChar c : s) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0 || (name && c == QLatin1Char(' ')))
            return false;
    }
    return true;
}

bool HasNul(const QString &s) { return s.contains(QChar(0)); }

void CheckRoundTrip(const Capture &c)
{
    // The host writes its own settings, named by words, and its command
    // line, which holds no NUL (the writer's C strings would end at one).
    bool odd = HasNul(c.command) || HasNul(c.started);
    for (const auto &s : c.settings)
        odd = odd || !Plain(s.first, true) || s.first.isEmpty() || HasNul(s.second);
    if (odd)
        return;
    {
        CaptureWriter w;
        QString error;
        FUZZ_CHECK(w.open(FilePath(), &error), "cannot write %s", qPrintable(error));
        w.header(c.command, c.settings, c.started);
        for (const CaptureEvent &e : c.events)
            w.event(e.direction, e.atUs, e.bytes.constData(), e.bytes.size());
    }
    Capture back;
    QString error;
    FUZZ_CHECK(readCaptureFile(FilePath(), &back, &error), "a capture written does not read back: %s",
               qPrintable(error));
    FUZZ_CHECK(back.events.size() == c.events.size(), "%d events back of %d", int(back.events.size()),
               int(c.events.size()));
    for (int i = 0; i < c.events.size(); ++i) {
        const CaptureEvent &a = c.events.at(i);
        const CaptureEvent &b = back.events.at(i);
        // The line's words are kept as the text they were read as, which
        // is what the parser made of its line.
        FUZZ_CHECK(a.direction == b.direction && a.atUs == b.atUs &&
                       (a.bytes == b.bytes || a.direction == lineevent::Direction),
                   "event %d read back differs", i);
    }
    if (Plain(c.command))
        FUZZ_CHECK(back.command == OneLine(c.command), "the command read back differs");
    if (Plain(c.started))
        FUZZ_CHECK(back.started == OneLine(c.started).trimmed(), "the start read back differs");
    bool plainValues = true;
    for (const auto &s : c.settings)
        plainValues = plainValues && Plain(s.second);
    if (plainValues)
        FUZZ_CHECK(back.settings == c.settings, "the settings read back differ");
}

void CheckReplay(const Capture &c, Reader &in)
{
    ReplayPlan plan(c);
    // The exchanges as the events say: a frame sent and what came after it,
    // up to the first loss of the line, where the replay ends.
    std::vector<const CaptureEvent *> frames;
    bool lostFirst = false;
    bool lostLast = false;
    for (const CaptureEvent &e : c.events) {
        if (e.direction == lineevent::Direction && e.bytes.startsWith(lineevent::Lost)) {
            lostFirst = frames.empty();
            lostLast = !lostFirst;
            break;
        }
        if (e.direction == '>')
            frames.push_back(&e);
    }
    FUZZ_CHECK(plan.size() == int(frames.size()), "%d exchanges for %d frames", plan.size(), int(frames.size()));
    quint64 asRecorded = 0;
    std::size_t e = 0;
    for (size_t i = 0; i <= frames.size(); ++i) {
        const bool recorded = i < frames.size() && !in.flag();
        const QByteArray request = recorded ? frames[i]->bytes : in.bytes(in.u8() % 16);
        const bool same = i < frames.size() && request == frames[i]->bytes;
        const ReplayPlan::Exchange *x = plan.next(request);
        // Nothing is answered once the line was lost, past the capture's
        // end, or after a request other than the recorded one.
        if ((i == 0 && lostFirst) || i == frames.size() || !same) {
            FUZZ_CHECK(!x && !plan.ended().isEmpty(), "request %d answered after the replay should end", int(i));
            FUZZ_CHECK(!plan.next(frames.empty() ? request : frames.front()->bytes), "an answer after the end");
            break;
        }
        FUZZ_CHECK(x && x->request == frames[i]->bytes, "exchange %d is not frame %d", int(i), int(i));
        ++asRecorded;
        while (&c.events.at(e) != frames[i])
            ++e;
        ++e;
        size_t k = 0;
        std::chrono::microseconds last{0};
        for (; e < std::size_t(c.events.size()) && c.events.at(e).direction != '>'; ++e) {
            const CaptureEvent &ev = c.events.at(e);
            if (ev.direction == lineevent::Direction) {
                if (ev.bytes.startsWith(lineevent::Lost))
                    break;
                continue;  // the line back: no answer
            }
            FUZZ_CHECK(k < x->answers.size() && x->answers[k].bytes == c.events.at(e).bytes &&
                           x->answers[k].after.count() == c.events.at(e).atUs - frames[i]->atUs,
                       "answer %d to frame %d differs", int(k), int(i));
            FUZZ_CHECK(x->answers[k].after >= last, "answers out of order");
            last = x->answers[k].after;
            ++k;
        }
        FUZZ_CHECK(k == x->answers.size(), "frame %d has %d answers, %d recorded", int(i), int(x->answers.size()),
                   int(k));
        FUZZ_CHECK(x->lost.isEmpty() == !(lostLast && i + 1 == frames.size()), "frame %d's loss misplaced", int(i));
    }
    FUZZ_CHECK(plan.asRecorded() == asRecorded, "%llu as recorded, %llu answered",
               (unsigned long long)plan.asRecorded(), (unsigned long long)asRecorded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader in(data, size);
    const uint8_t how = in.u8();
    // Mostly a text that starts as a capture does, so the fuzzer works on
    // the lines after the header.
    QByteArray text;
    if (how < 192)
        text = (how & 1) ? "zentor-capture 1\r\n" : "zentor-capture 1\n";
    text += in.bytes(in.u16() % 4096);

    Capture c;
    QString error;
    if (!parseCapture(text, &c, &error)) {
        const int lines = text.count('\n') + 1;
        const bool named = error == QLatin1String("an empty file is no capture");
        int line = 0;
        if (!named && error.startsWith(QLatin1String("line "))) {
            bool ok = false;
            line = error.mid(5, error.indexOf(QLatin1Char(':')) - 5).toInt(&ok);
            FUZZ_CHECK(ok, "no line number in '%s'", qPrintable(error));
        }
        FUZZ_CHECK(named || (line >= 1 && line <= lines), "refused with '%s'", qPrintable(error));
        return 0;
    }
    qint64 last = 0;
    for (const CaptureEvent &e : c.events) {
        FUZZ_CHECK((e.direction == '>' || e.direction == '<' || e.direction == lineevent::Direction) &&
                       !e.bytes.isEmpty() && e.atUs >= last,
                   "an event %c at %lld of %d bytes", e.direction, (long long)e.atUs, int(e.bytes.size()));
        last = e.atUs;
    }
    CheckRoundTrip(c);
    CheckReplay(c, in);
    return 0;
}
