// The hourglass cursor for the length of a scope, restored on every path.
#pragma once

namespace classlib {

class THourglass {
 public:
  THourglass();
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

}  // namespace classlib
