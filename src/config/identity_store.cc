/*
 * Holds the current identity behind one mutex, with the records as pointers to constant objects.
 * Publishing replaces a pointer and never alters a record that a reader may still hold. Each
 * getter locks separately, so a model and a registration record fetched in turn may belong to
 * different moments.
 */
#include "config/identity_store.h"

namespace fr {

// The pointers start at default records, so readers get a usable record even before anything is
// loaded.
IdentityStore::IdentityStore()
    : model_(std::make_shared<const ModelData>()), reg_(std::make_shared<const RegData>()) {}

std::shared_ptr<const ModelData> IdentityStore::modelData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_;
}

std::shared_ptr<const RegData> IdentityStore::regData() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reg_;
}

void IdentityStore::publish(const ModelData& record) {
  // Copying before the lock is taken keeps the allocation out of the time readers may have to
  // wait.
  auto copy = std::make_shared<const ModelData>(record);
  std::lock_guard<std::mutex> lock(mutex_);
  model_ = std::move(copy);
}

void IdentityStore::publish(const RegData& record) {
  auto copy = std::make_shared<const RegData>(record);
  std::lock_guard<std::mutex> lock(mutex_);
  reg_ = std::move(copy);
}

std::string IdentityStore::deviceKey() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return key_;
}

void IdentityStore::setDeviceKey(std::string_view key) {
  std::lock_guard<std::mutex> lock(mutex_);
  key_ = std::string(key);
}

void IdentityStore::reset() {
  auto model = std::make_shared<const ModelData>();
  auto reg = std::make_shared<const RegData>();
  std::lock_guard<std::mutex> lock(mutex_);
  model_ = std::move(model);
  reg_ = std::move(reg);
  key_.clear();
}

IdentityStore& identityStore() {
  static IdentityStore store;
  return store;
}

}  // namespace fr
