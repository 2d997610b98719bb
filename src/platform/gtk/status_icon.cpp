/*
 * Decodes the packed application icon once, scales it to each panel size and reorders its pixels
 * for the status item protocol. An icon that cannot be read gives an empty list and one diagnostic
 * line.
 */
#include "platform/gtk/status_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>

#include "assets/serve.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

constexpr const char* kIconPath = "/img/app-icon.png";

GdkPixbuf* load_icon() {
  auto served = assets::serve(kIconPath);
  // An answer served under another path is not the icon and counts as missing.
  if (!served || served->path != kIconPath) return nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
  const auto* bytes = reinterpret_cast<const guchar*>(served->body.data());
  bool fed = gdk_pixbuf_loader_write(loader, bytes, served->body.size(), nullptr) != FALSE;
  // Closed even after a failed write, since a loader has to be closed before its last reference
  // goes.
  bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixbuf = fed && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf and is released on return, so the caller gets a reference of its
  // own.
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  return pixbuf;
}

// RGBA rows as GdkPixbuf keeps them, to ARGB in network byte order as the protocol wants.
IconPixmap to_argb(GdkPixbuf* scaled) {
  IconPixmap out;
  out.width = gdk_pixbuf_get_width(scaled);
  out.height = gdk_pixbuf_get_height(scaled);
  const int channels = gdk_pixbuf_get_n_channels(scaled);
  // Rows may be padded, so the stride can exceed width times channels.
  const int stride = gdk_pixbuf_get_rowstride(scaled);
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
  out.argb.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const guchar* p =
          pixels + (static_cast<std::ptrdiff_t>(y) * stride) + (static_cast<std::ptrdiff_t>(x) * channels);
      // RGBA 10 20 30 80 becomes 80 10 20 30; without an alpha channel the pixel is opaque.
      out.argb.push_back(channels == 4 ? p[3] : 255);
      out.argb.push_back(p[0]);
      out.argb.push_back(p[1]);
      out.argb.push_back(p[2]);
    }
  }
  return out;
}

}  // namespace

std::vector<IconPixmap> status_icon_pixmaps() {
  std::vector<IconPixmap> out;
  g_autoptr(GdkPixbuf) icon = load_icon();
  if (icon == nullptr) {
    diag::line("the status item's icon could not be read; the panel shows the installed one, if any");
    return out;
  }
  for (int size : {22, 32, 48, 64}) {
    g_autoptr(GdkPixbuf) scaled = gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR);
    if (scaled == nullptr) continue;
    out.push_back(to_argb(scaled));
  }
  return out;
}

}  // namespace platform::gtk
