/*
 * Saves what a WebKit context downloads and picks the link clicks that should become downloads.
 * Each download that starts gets three handlers: one creates an empty file under a free name and
 * points WebKit at it, the other two deal with failure and completion. They share a Claimed record
 * attached to the download itself, so there is no global state. The record is absent when the
 * download ended before a file was claimed, and the later handlers must allow for that.
 */
#include "platform/gtk/downloads.h"

#include <glib/gstdio.h>

#include <string>

#include "facilities/scope.h"
#include "util/diag.h"
#include "util/download_name.h"

namespace platform::gtk {

namespace {

std::string download_folder() {
  // GLib returns null when the desktop has no download folder configured; Downloads in the home
  // directory is then used.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder != nullptr && *folder != '\0') return folder;
  return std::string(g_get_home_dir()) + "/Downloads";
}

std::string source_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "?";
}

// The claimed file while the download runs; an empty one is ours to remove if it fails.
struct Claimed {
  std::string path;
  // WebKit emits "finished" after "failed" as well, so this flag keeps on_finished from reporting
  // a failed download as saved.
  bool failed = false;
};

// A file that holds even one byte stays. lstat looks at a symbolic link itself instead of its
// target, so a link put in the file's place is not removed.
void remove_if_empty(const std::string& path) {
  GStatBuf st;
  if (g_lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) g_unlink(path.c_str());
}

// Returns TRUE on each path, since the matter is settled here even when the download is cancelled.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  std::string folder = download_folder();
  // An existing folder counts as success and keeps its permissions; 0700 applies only to
  // directories created now.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    diag::line("could not save the download of " + source_of(download) + ": cannot create " + folder);
    webkit_download_cancel(download);
    return TRUE;
  }
  auto claimed = download_name::claim(folder, suggested != nullptr ? suggested : "");
  if (!claimed) {
    diag::line("could not save the download of " + source_of(download) + ": " + claimed.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  g_autofree gchar* uri = g_filename_to_uri(claimed->c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    // No Claimed is attached yet, so on_failed could not find this file; it has to be removed
    // here.
    remove_if_empty(*claimed);
    diag::line("could not save the download of " + source_of(download) + ": not a file name: " + *claimed);
    webkit_download_cancel(download);
    return TRUE;
  }
  // The name was created empty and exclusively just now, so it is ours: WebKit may replace it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  // The download owns the record: GObject runs the deleter when the download is finalized, after
  // its last signal.
  g_object_set_data_full(
      G_OBJECT(download), "velmora-claimed", new Claimed{*claimed},
      +[](gpointer data) { delete static_cast<Claimed*>(data); });
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* claimed = static_cast<Claimed*>(g_object_get_data(G_OBJECT(download), "velmora-claimed"));
  // Cleanup comes before the check for cancellation below, so a cancelled download leaves no empty
  // file behind either.
  if (claimed != nullptr) {
    claimed->failed = true;
    remove_if_empty(claimed->path);
  }
  if (error != nullptr &&
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return;  // cancelled by us, and said so already
  }
  diag::line("the download of " + source_of(download) +
             " failed: " + (error != nullptr ? error->message : "unknown error"));
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* claimed = static_cast<Claimed*>(g_object_get_data(G_OBJECT(download), "velmora-claimed"));
  if (claimed != nullptr && !claimed->failed) diag::debug("saved a download to " + claimed->path);
}

// Connected as the download starts, before WebKit asks for a destination.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(&on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(&on_finished), nullptr);
}

}  // namespace

void attach_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

bool download_instead(WebKitNavigationAction* action) {
  // Only a clicked link qualifies: the same address reached by a script, a form or a reload gives
  // false whatever its origin.
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    return false;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr && facilities::check_http_scope(uri, facilities::tenant_origins()).ok();
}

}  // namespace platform::gtk
