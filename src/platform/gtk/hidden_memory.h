// While the window stays hidden (closing it only hides it), what is kept only to be fast is given
// back: the web process's memory cache of decoded resources and this process's free heap pages.
// Nothing the page shows is dropped, so showing the window again looks the same.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

class HiddenMemory {
 public:
  // After this long hidden; a window shown again within it costs nothing.
  static constexpr guint kAfterSeconds = 15;

  HiddenMemory(GtkWidget* window, WebKitWebContext* context);
  ~HiddenMemory();
  HiddenMemory(const HiddenMemory&) = delete;
  HiddenMemory& operator=(const HiddenMemory&) = delete;

 private:
  static void on_unmap(GtkWidget* window, gpointer self);
  static void on_map(GtkWidget* window, gpointer self);
  static gboolean on_timer(gpointer self);
  void release();

  GtkWidget* window_;
  WebKitWebContext* context_;
  gulong unmap_handler_ = 0;
  gulong map_handler_ = 0;
  guint timer_ = 0;
};

}  // namespace platform::gtk
