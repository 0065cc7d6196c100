// The device identity the running program works with: the current model
// record, registration record and device key, shared by the host-link
// thread (status and identity answers) and the core thread (documents,
// command 63, registration), all under the identity lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "config/model_data.h"
#include "config/reg_data.h"

namespace fr {

class IdentityStore {
 public:
  IdentityStore();

  // Snapshots: a reader keeps its record while the current one is replaced.
  std::shared_ptr<const ModelData> modelData() const;
  std::shared_ptr<const RegData> regData() const;

  // Makes a copy of the record the current one.
  void publish(const ModelData& record);
  void publish(const RegData& record);

  // A copy of the 16-byte key; empty until loaded.
  std::string deviceKey() const;
  void setDeviceKey(std::string_view key);

  // Default records and an empty key (tests).
  void reset();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ModelData> model_;
  std::shared_ptr<const RegData> reg_;
  std::string key_;
};

// The process-wide identity.
IdentityStore& identityStore();

}  // namespace fr
