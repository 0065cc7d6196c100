/*
 * Checks that a record taken from an IdentityStore keeps its contents when a newer one is
 * published, and that reset empties both the records and the key.
 */
#include "config/identity_store.h"

#include <gtest/gtest.h>

namespace fr {
namespace {

TEST(IdentityStore, SnapshotsSurvivePublish) {
  IdentityStore store;
  EXPECT_EQ(*store.modelData(), ModelData());
  EXPECT_EQ(store.regData()->bytes(), RegData().bytes());
  EXPECT_EQ(store.deviceKey(), "");

  // Held across the publish: a reader's record must not change under it.
  auto before = store.modelData();
  ModelData m;
  m.setSerial("0123456789");
  store.publish(m);
  EXPECT_EQ(before->serialText(), "");
  EXPECT_EQ(store.modelData()->serialText(), "0123456789");

  RegData r;
  r.setArchiveId(42);
  store.publish(r);
  EXPECT_EQ(store.regData()->archiveId(), 42u);
  store.setDeviceKey("0123456789ABCDEF");
  EXPECT_EQ(store.deviceKey(), "0123456789ABCDEF");

  store.reset();
  EXPECT_EQ(store.modelData()->serialText(), "");
  EXPECT_EQ(store.regData()->archiveId(), 0u);
  EXPECT_EQ(store.deviceKey(), "");
}

}  // namespace
}  // namespace fr
