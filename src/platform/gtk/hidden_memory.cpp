/*
 * Unmapping the window starts a one-shot timer and mapping it cancels that timer; if it fires with
 * the window still unmapped, the release runs once. The signal handlers and the timer callback
 * share timer_, where 0 means nothing is pending. The window must outlive this object, whose
 * destructor disconnects from it.
 */
#include "platform/gtk/hidden_memory.h"

#include <malloc.h>

#include <string>

#include "util/diag.h"

namespace platform::gtk {

HiddenMemory::HiddenMemory(GtkWidget* window, WebKitWebContext* context)
    : window_(window), context_(context) {
  unmap_handler_ = g_signal_connect(window_, "unmap", G_CALLBACK(&HiddenMemory::on_unmap), this);
  map_handler_ = g_signal_connect(window_, "map", G_CALLBACK(&HiddenMemory::on_map), this);
}

HiddenMemory::~HiddenMemory() {
  // The timer and both handlers carry a bare pointer to this object, so they must go before it
  // does.
  if (timer_ != 0) g_source_remove(timer_);
  g_signal_handler_disconnect(window_, unmap_handler_);
  g_signal_handler_disconnect(window_, map_handler_);
}

void HiddenMemory::on_unmap(GtkWidget* /*window*/, gpointer self_ptr) {
  auto* self = static_cast<HiddenMemory*>(self_ptr);
  if (self->timer_ == 0) self->timer_ = g_timeout_add_seconds(kAfterSeconds, &HiddenMemory::on_timer, self);
}

void HiddenMemory::on_map(GtkWidget* /*window*/, gpointer self_ptr) {
  auto* self = static_cast<HiddenMemory*>(self_ptr);
  if (self->timer_ == 0) return;
  g_source_remove(self->timer_);
  self->timer_ = 0;
}

gboolean HiddenMemory::on_timer(gpointer self_ptr) {
  auto* self = static_cast<HiddenMemory*>(self_ptr);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten here; otherwise on_map or
  // the destructor would remove a source already gone.
  self->timer_ = 0;
  if (!gtk_widget_get_mapped(self->window_)) self->release();
  return G_SOURCE_REMOVE;
}

void HiddenMemory::release() {
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
  // Asynchronous: the callback takes no pointer to this object, so it may run after the object is
  // destroyed.
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
          diag::line(std::string("could not release the page's memory cache while hidden: ") +
                     (error != nullptr ? error->message : "unknown error"));
          g_clear_error(&error);
        }
      },
      nullptr);
  malloc_trim(0);
  diag::debug("window hidden: memory cache and free heap pages released");
}

}  // namespace platform::gtk
