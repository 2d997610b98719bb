// Runs posted work on one thread of its own, one piece at a time, in posting order. For work
// that may block for long (a keyring prompt waiting for the user) and must keep its order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SerialWorker {
 public:
  explicit SerialWorker(std::string thread_name) : name_(std::move(thread_name)) {}
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Safe from any thread. The thread starts with the first piece of work.
  void post(std::function<void()> work);

 private:
  void run();

  std::string name_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};
