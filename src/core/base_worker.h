// The common base of the workers that execute commands: the core worker and
// the configuration, documents and reports workers it makes for one command.
#pragma once

namespace fr {

class BaseWorker {
 public:
  virtual ~BaseWorker() = default;
};

}  // namespace fr
