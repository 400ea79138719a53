// SPDX-License-Identifier: MIT
#include "AnswerReader.h"

#include "LineText.h"

namespace zentor {

namespace {

LinePiece pieceOf(LinePiece::Kind kind, const QByteArray &bytes, qint64 firstNs, qint64 lastNs)
{
    LinePiece p;
    p.kind = kind;
    p.bytes = bytes;
    p.firstNs = firstNs;
    p.lastNs = lastNs;
    return p;
}

}  // namespace

void AnswerReader::expectEcho(const QByteArray &frame)
{
    m_echo = frame;
    m_echoMatched = 0;
}

void AnswerReader::noise(const char *bytes, int size, qint64 nowNs)
{
    if (size <= 0)
        return;
    if (m_noise.isEmpty())
        m_noiseFirstNs = nowNs;
    m_noise.append(bytes, size);
    m_noiseLastNs = nowNs;
}

void AnswerReader::flushNoise(std::vector<LinePiece> *out)
{
    if (m_noise.isEmpty())
        return;
    out->push_back(pieceOf(LinePiece::Noise, m_noise, m_noiseFirstNs, m_noiseLastNs));
    m_noise.clear();
}

void AnswerReader::dropPartial()
{
    if (m_state == State::Header || m_state == State::Data || m_state == State::Sum) {
        noise(m_answer.constData(), m_answer.size(), m_answerFirstNs);
        m_answer.clear();
        m_state = State::Hunt;
    }
}

int AnswerReader::charsStillNeeded(int answerLength) const
{
    switch (m_state) {
    case State::Header:
    case State::Data:
        return qMax(1, answerLength - m_answer.size());
    case State::Sum:
        return 2 - m_afterEtx;
    default:
        return qMax(1, answerLength);
    }
}

void AnswerReader::feed(const char *data, int size, qint64 nowNs, std::vector<LinePiece> *out)
{
    for (int i = 0; i < size; ++i)
        take(data[i], nowNs, out);
}

void AnswerReader::startAnswer(char byte, qint64 nowNs, std::vector<LinePiece> *out)
{
    flushNoise(out);
    m_echo.clear();
    if (byte == Nak) {
        out->push_back(pieceOf(LinePiece::Nak, QByteArray(1, Nak), nowNs, nowNs));
        m_state = State::Hunt;
        return;
    }
    m_answer.clear();
    m_answer.append(byte);
    m_answerFirstNs = nowNs;
    m_hexOk = true;
    m_afterEtx = 0;
    m_state = State::Header;
}

void AnswerReader::finishAnswer(qint64 nowNs, std::vector<LinePiece> *out)
{
    LinePiece p = pieceOf(LinePiece::Answer, m_answer, m_answerFirstNs, nowNs);
    p.hexOk = m_hexOk;
    const int n = m_answer.size();
    const quint8 sum = line::checksum(m_answer.constData() + 1, n - 3);
    p.sumOk = m_answer.at(n - 2) == line::hexDigit(sum >> 4) && m_answer.at(n - 1) == line::hexDigit(sum);
    out->push_back(p);
    m_answer.clear();
    m_state = State::Hunt;
}

void AnswerReader::take(char byte, qint64 nowNs, std::vector<LinePiece> *out)
{
    switch (m_state) {
    case State::Hunt:
        if (byte == Ack || byte == Nak) {
            startAnswer(byte, nowNs, out);
        } else if (byte == Stx && !m_echo.isEmpty() && m_echo.at(0) == Stx) {
            m_state = State::Echo;
            m_echoMatched = 1;
            m_echoFirstNs = nowNs;
        } else {
            noise(&byte, 1, nowNs);
        }
        return;
    case State::Echo:
        if (byte == m_echo.at(m_echoMatched)) {
            if (++m_echoMatched == m_echo.size()) {
                flushNoise(out);
                out->push_back(pieceOf(LinePiece::Echo, m_echo, m_echoFirstNs, nowNs));
                m_echo.clear();
                m_state = State::Hunt;
            }
            return;
        }
        // Not the echo after all: what matched was noise.
        noise(m_echo.constData(), m_echoMatched, m_echoFirstNs);
        m_echo.clear();
        m_state = State::Hunt;
        take(byte, nowNs, out);
        return;
    case State::Header:
    case State::Data:
    case State::Sum:
        if (byte == Ack || byte == Nak) {
            // An answer cut off: its remains are noise.
            noise(m_answer.constData(), m_answer.size(), m_answerFirstNs);
            m_answer.clear();
            startAnswer(byte, nowNs, out);
            return;
        }
        m_answer.append(byte);
        if (m_state == State::Header) {
            if (m_answer.size() == 1 + HeaderChars)
                m_state = State::Data;
        } else if (m_state == State::Data) {
            if (byte == Etx)
                m_state = State::Sum;
            else if (!line::isHexDigit(byte))
                m_hexOk = false;
        } else if (++m_afterEtx == 2) {
            finishAnswer(nowNs, out);
            return;
        }
        if (m_answer.size() >= MaxAnswerBytes) {
            noise(m_answer.constData(), m_answer.size(), m_answerFirstNs);
            m_answer.clear();
            m_state = State::Hunt;
        }
        return;
    }
}

}  // namespace zentor
