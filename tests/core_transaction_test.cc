/*
 * Feeds raw request bodies to a transaction and checks the id and payload it reads from them, then
 * checks how a result becomes answer bytes. Four little-endian id bytes come first and the payload
 * follows. assignId returns an id that is already set, and derives a nonzero one when the id is 0.
 */
#include "core/transaction.h"

#include <gtest/gtest.h>

namespace fr {
namespace {

TEST(CoreTransaction, BodyWithIdAndNoPayload) {
  CoreTransaction t;
  // The explicit length keeps the zero bytes, which a plain C string would end at.
  t.parseBody(std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(t.id(), 1u);
  EXPECT_TRUE(t.payload().empty());
}

TEST(CoreTransaction, ShortBodyLeavesIdToBeDerived) {
  CoreTransaction t;
  t.setCommand(7);
  t.parseBody("abc");
  EXPECT_EQ(t.id(), 0u);
  EXPECT_TRUE(t.payload().empty());
  EXPECT_NE(t.assignId(1668000000), 0u);
}

TEST(CoreTransaction, HostIdIsKept) {
  CoreTransaction t;
  t.parseBody(std::string("\x04\x03\x02\x01xyz", 7));
  EXPECT_EQ(t.assignId(0), 0x01020304u);
  EXPECT_EQ(t.payload(), "xyz");
}

TEST(CoreTransaction, DerivedIdsDifferThroughRandomBytes) {
  // Same command, payload and second: the two random bytes still tell them
  // apart (with overwhelming probability over a few tries).
  int differing = 0;
  for (int i = 0; i < 8; ++i) {
    CoreTransaction a, b;
    a.setCommand(21);
    b.setCommand(21);
    a.setPayload("p");
    b.setPayload("p");
    if (a.assignId(1668000000) != b.assignId(1668000000)) ++differing;
  }
  EXPECT_GT(differing, 0);
}

TEST(CoreApiResult, DefaultsAndSerialisation) {
  EXPECT_EQ(CoreApiResult().code(), 255);
  CoreApiResult r(0, "\xAA");
  r.setId(0x01020304);
  EXPECT_EQ(r.serialize(), std::string("\x04\x03\x02\x01\xAA", 5));
}

}  // namespace
}  // namespace fr
