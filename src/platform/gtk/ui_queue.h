// The one way onto the UI thread: work posted from any thread runs there, in posting order.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace platform::gtk {

class UiQueue {
 public:
  // Safe from any thread. Returns false once the queue is closed (the loop has ended).
  bool post(std::function<void()> work);
  // Stops accepting work; what is queued is dropped.
  void close();

 private:
  static int drain(void* self);

  std::mutex mu_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace platform::gtk
