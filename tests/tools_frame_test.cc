/*
 * Pins the frame format of the host library and the way frames are cut out of a byte stream.
 * Frames are built with requestFrame and answerFrame and compared as hex, bodies are split back
 * into their fields, and FrameAssembler is fed pieces, noise and damaged frames. The assembler is
 * used by appending bytes and then calling next() until it reports kIncomplete.
 */
#include "tools/host/frame.h"

#include <gtest/gtest.h>

#include "tools/host/units.h"

namespace fr::host {
namespace {

std::string bytes(const char* hex) {
  return parseHex(hex).value();
}

TEST(ToolsFrame, FramesAreByteExact) {
  // The register's first answer to 0x05: code 17, id 0.
  EXPECT_EQ(hexText(answerFrame(17, 0, "")), "04 05 00 11 00 00 00 00 62 26");
  // The answer that does not fit: one byte, code 11, no id.
  EXPECT_EQ(hexText(frameOf(bytes("0b"))), "04 01 00 0b c7 4a");
  // Status request with id 1: LEN 5, command 16, id 01 00 00 00.
  std::string f = requestFrame(16, 1, "");
  // Only the part before the CRC is compared. The size of 10 is start byte, two bytes of LEN, five
  // of body and two of CRC.
  EXPECT_EQ(hexText(f.substr(0, 8)), "04 05 00 10 01 00 00 00");
  EXPECT_EQ(f.size(), 10u);
  // A payload is appended after the id and counted in LEN.
  EXPECT_EQ(hexText(requestFrame(68, 0x01020304, bytes("1d 2b")).substr(0, 10)),
            "04 07 00 44 04 03 02 01 1d 2b");
}

TEST(ToolsFrame, BodiesSplitIntoTheirFields) {
  Answer a;
  ASSERT_TRUE(parseAnswerBody(bytes("00 04 03 02 01 aa"), &a));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.id, 0x01020304u);
  EXPECT_EQ(a.data, bytes("aa"));
  ASSERT_TRUE(parseAnswerBody(bytes("0b"), &a));
  EXPECT_EQ(a.code, 11);
  EXPECT_FALSE(a.hasId);
  // Three bytes are neither the one-byte form without id nor long enough for a code and a
  // four-byte id.
  EXPECT_FALSE(parseAnswerBody(bytes("00 01 02"), &a));
  EXPECT_FALSE(parseAnswerBody("", &a));

  Request r;
  ASSERT_TRUE(parseRequestBody(bytes("15 2a 00 00 00 01"), &r));
  EXPECT_EQ(r.command, 21);
  EXPECT_EQ(r.id, 42u);
  EXPECT_EQ(r.payload, bytes("01"));
}

TEST(ToolsFrame, AssemblerCutsFramesOutOfPiecesAndNoise) {
  const std::string first = answerFrame(0, 7, "abc");
  const std::string second = answerFrame(10, 8, "");
  FrameAssembler fa;
  std::string out;
  // Noise, then the first frame in two pieces.
  fa.append("\x01\x02" + first.substr(0, 4));
  // Everything ahead of the start byte 04 comes out as one stray piece. The four frame bytes
  // behind it stay buffered until the rest arrives.
  EXPECT_EQ(fa.next(&out), FrameAssembler::Result::kStray);
  EXPECT_EQ(out, "\x01\x02");
  EXPECT_EQ(fa.next(&out), FrameAssembler::Result::kIncomplete);
  fa.append(first.substr(4) + second);
  EXPECT_EQ(fa.next(&out), FrameAssembler::Result::kFrame);
  EXPECT_EQ(out, first);
  // The literal is split because \x00 directly followed by abc would be read as one long hex
  // escape. The explicit length 8 is needed for the NUL bytes.
  EXPECT_EQ(FrameAssembler::bodyOf(out), std::string("\x00\x07\x00\x00\x00"
                                                     "abc",
                                                     8));
  EXPECT_EQ(fa.next(&out), FrameAssembler::Result::kFrame);
  EXPECT_EQ(out, second);
  EXPECT_EQ(fa.next(&out), FrameAssembler::Result::kIncomplete);
}

TEST(ToolsFrame, AssemblerSkipsBadFramesAndFindsTheOneBehind) {
  const std::string good = answerFrame(0, 9, "");
  std::string corrupt = good;
  corrupt[corrupt.size() - 1] ^= 0x01;  // CRC wrong
  struct Case {
    const char* what;
    std::string before;
  };
  const Case cases[] = {
      {"bad CRC", corrupt},
      {"LEN 0", bytes("04 00 00")},
      {"LEN beyond the largest answer", bytes("04 02 10")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameAssembler fa;
    fa.append(c.before + good);
    std::string out;
    FrameAssembler::Result r;
    // How many stray pieces the bad bytes come out in is not fixed, so the loop skips whatever
    // number there is.
    while ((r = fa.next(&out)) == FrameAssembler::Result::kStray) {
    }
    // Had the assembler believed a LEN of 0x1002, it would report kIncomplete here and wait for
    // 4098 bytes, with the good frame lost among them.
    ASSERT_EQ(r, FrameAssembler::Result::kFrame);
    EXPECT_EQ(out, good);
  }
}

}  // namespace
}  // namespace fr::host
