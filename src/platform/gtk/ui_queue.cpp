/*
 * Collects closures under a lock and runs them in batches from a GLib idle source on the default
 * main context.
 */
#include "platform/gtk/ui_queue.h"

#include <glib.h>

namespace platform::gtk {

bool UiQueue::post(std::function<void()> work) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  pending_.push_back(std::move(work));
  if (!scheduled_) {
    scheduled_ = true;
    // One idle source drains the whole batch, so posted work keeps its order.
    g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&UiQueue::drain), this, nullptr);
  }
  return true;
}

void UiQueue::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  pending_.clear();
}

int UiQueue::drain(void* self_ptr) {
  auto* self = static_cast<UiQueue*>(self_ptr);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mu_);
    // The batch is taken under the lock but run outside it, so work may post again without
    // deadlock; that lands in a new batch.
    batch.swap(self->pending_);
    self->scheduled_ = false;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}

}  // namespace platform::gtk
