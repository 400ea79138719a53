// SPDX-License-Identifier: MIT
// The frames of the PLC's line as the PLC reads and writes them: the one
// statement of their layout for the virtual PLC and for the host's tools.
//
// A request: STX, the station (two hex digits), the command (two
// characters), its fields, ETX and two checksum digits, the sum of every
// byte after the STX up to the ETX modulo 256, high digit first:
//   "51" read            address (4 digits), byte count (2)      14 bytes
//   "61" write of words  address (4), byte count (2), the bytes  14 + 2 a byte
//                        (2 digits each)
//   "70" set, "71" reset a bit: bit address (4)                   12 bytes
// An answer: ACK, the station, the command, "00", a read's data (two digits
// a byte), ETX, checksum (of every byte after the ACK up to the ETX). A
// refusal is the NAK alone.
//
// The driver frames its requests with src/frames/ and the host's line
// discipline reads answers with line/AnswerReader.h, each with the facts it
// needs. The virtual PLC does not share theirs: as the far end it checks
// them, and a mistake taken from one of them would be agreed with.
#ifndef SIM_FRAME_LAYOUT_H
#define SIM_FRAME_LAYOUT_H

namespace plcframe {

constexpr char Stx = 0x02;
constexpr char Etx = 0x03;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

// Requests.
constexpr int StationPos = 1;
constexpr int StationDigits = 2;
constexpr int CommandPos = 3;
constexpr int CommandChars = 2;
constexpr int HeadSize = CommandPos + CommandChars;  // STX, station, command
constexpr int AddressPos = HeadSize;
constexpr int AddressDigits = 4;
constexpr int CountPos = AddressPos + AddressDigits;  // "51" and "61": the byte count
constexpr int CountDigits = 2;
constexpr int WriteDataPos = CountPos + CountDigits;  // "61": its bytes
constexpr int ByteDigits = 2;
constexpr int TailSize = 3;  // ETX and the checksum digits
constexpr int ReadRequestSize = WriteDataPos + TailSize;
constexpr int BitRequestSize = CountPos + TailSize;
constexpr int WordWriteRequestSize(int bytes) { return WriteDataPos + ByteDigits * bytes + TailSize; }

// Answers.
constexpr char AnswerCode[] = "00";  // after the command: done
constexpr int AnswerDataPos = HeadSize + 2;
constexpr int AnswerSize(int dataBytes) { return AnswerDataPos + ByteDigits * dataBytes + TailSize; }

// True if the frame (at least HeadSize bytes) carries `command`.
constexpr bool isCommand(const char *frame, const char command[3])
{
    return frame[CommandPos] == command[0] && frame[CommandPos + 1] == command[1];
}

constexpr char Read[] = "51";
constexpr char WriteWords[] = "61";
constexpr char SetBit[] = "70";
constexpr char ResetBit[] = "71";

}  // namespace plcframe

#endif
