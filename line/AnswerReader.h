// SPDX-License-Identifier: MIT
// Cuts the bytes a serial line brings back into the pieces a host must tell
// apart: answers, refusals, the echo of its own request, and noise.
//
// An answer is ACK, six header characters, the data characters, ETX and two
// checksum characters; a refusal is the single byte NAK. Neither ACK nor NAK
// occurs inside an answer, so one that does means the bytes before it were
// the remains of something broken: they are noise, and a new piece starts.
// An answer's length is not known here: it ends at the ETX after the header.
// The reader judges each answer (checksum, hexadecimal data) but does not
// decide whose answer it is; that is the line discipline's work.
#ifndef ZENTOR_LINE_ANSWER_READER_H
#define ZENTOR_LINE_ANSWER_READER_H

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace zentor {

struct LinePiece
{
    enum Kind { Answer, Nak, Echo, Noise };
    Kind kind = Noise;
    QByteArray bytes;
    qint64 firstNs = 0;   // when its first byte was read
    qint64 lastNs = 0;    // when its last byte was read
    bool sumOk = false;   // Answer: the checksum characters are the sum's
    bool hexOk = false;   // Answer: every data character is a hexadecimal digit

    bool sound() const { return kind == Answer && sumOk && hexOk; }
    // Answer: the two station digits and the two command characters of the
    // header, where a PLC that carries them puts them.
    QByteArray headerStation() const { return bytes.mid(1, 2); }
    QByteArray headerCommand() const { return bytes.mid(3, 2); }
};

class AnswerReader
{
public:
    static constexpr char Stx = 0x02;
    static constexpr char Etx = 0x03;
    static constexpr char Ack = 0x06;
    static constexpr char Nak = 0x15;
    static constexpr int HeaderChars = 6;
    // Longer than any answer a request can ask for (255 bytes of bits give
    // 520): past it, an "answer" is noise.
    static constexpr int MaxAnswerBytes = 1100;

    // The frame just sent: an adapter that echoes sends it back before the
    // answer. Cleared once its echo or an answer has begun.
    void expectEcho(const QByteArray &frame);

    // Takes bytes read at nowNs; whole pieces are appended to `out`.
    void feed(const char *data, int size, qint64 nowNs, std::vector<LinePiece> *out);

    // Noise collected so far, handed out as a piece of its own (at the end
    // of a wait, so that it is counted where it came).
    void flushNoise(std::vector<LinePiece> *out);

    // The answer being collected, as far as it came (empty if none).
    const QByteArray &partial() const { return m_answer; }
    qint64 partialFirstNs() const { return m_answerFirstNs; }
    // Gives up the answer being collected: what is left of it is noise.
    void dropPartial();

    // Characters of the answer being collected still to come, at least.
    int charsStillNeeded(int answerLength) const;

private:
    enum class State { Hunt, Echo, Header, Data, Sum };
    void take(char byte, qint64 nowNs, std::vector<LinePiece> *out);
    void startAnswer(char byte, qint64 nowNs, std::vector<LinePiece> *out);
    void finishAnswer(qint64 nowNs, std::vector<LinePiece> *out);
    void noise(const char *bytes, int size, qint64 nowNs);

    State m_state = State::Hunt;
    QByteArray m_echo;
    int m_echoMatched = 0;
    qint64 m_echoFirstNs = 0;
    QByteArray m_answer;
    qint64 m_answerFirstNs = 0;
    int m_afterEtx = 0;
    bool m_hexOk = true;
    QByteArray m_noise;
    qint64 m_noiseFirstNs = 0;
    qint64 m_noiseLastNs = 0;
};

}  // namespace zentor

#endif
