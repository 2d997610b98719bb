// The application menu: the program's items and the standard ones, as application actions with
// the desktop's shortcuts.
#include "platform/gtk/shell.h"

namespace platform::gtk {

// Registers one application action that runs the given function, and binds its shortcuts. An empty
// list leaves the action without any.
void GtkShell::add_action(const char* name, std::function<void()> activate,
                          const std::vector<std::string>& accels) {
  // The signal handler keeps a raw pointer to the function. Holding each one through a unique_ptr
  // keeps that address valid when actions_ grows and moves its elements; the entry must live as
  // long as the action can be activated.
  actions_.push_back(std::make_unique<std::function<void()>>(std::move(activate)));
  g_autoptr(GSimpleAction) action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer fn) {
                     (*static_cast<std::function<void()>*>(fn))();
                   }),
                   actions_.back().get());
  // The map takes its own reference, so the local one can be released on return.
  g_action_map_add_action(G_ACTION_MAP(gapp_), G_ACTION(action));
  std::vector<const char*> list;
  list.reserve(accels.size() + 1);
  for (const auto& accel : accels) list.push_back(accel.c_str());
  // GTK reads the list up to a null pointer, which is why one more place was reserved. The strings
  // still belong to accels.
  list.push_back(nullptr);
  // Actions in the application's map are addressed with the prefix "app.", while the map itself
  // knows them by the bare name.
  std::string detailed = std::string("app.") + name;
  gtk_application_set_accels_for_action(gapp_, detailed.c_str(), list.data());
}

// Builds the whole menu bar as a model first and hands it to GTK at the end. Each item becomes an
// action plus a menu entry that refers to it by name.
Status GtkShell::set_menu(const Menu& menu) {
  const std::string app_name = options_.product_name;
  g_autoptr(GMenu) bar = g_menu_new();
  int custom_index = 0;
  for (const auto& submenu : menu) {
    g_autoptr(GMenu) section_menu = g_menu_new();
    g_autoptr(GMenu) section = g_menu_new();
    // Ends the current section and starts a new one. Empty sections are skipped, so a leading
    // separator or two in a row add nothing. The submenu holds its own reference to an appended
    // section, so dropping ours is right.
    auto flush_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
        g_menu_append_section(section_menu, nullptr, G_MENU_MODEL(section));
      }
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const auto& item : submenu.items) {
      switch (item.kind) {
        case MenuItem::Kind::Separator:
          flush_section();
          break;
        case MenuItem::Kind::Custom: {
          // The index runs on across submenus to keep names unique: two custom items in the first
          // and one in the second give custom-0, custom-1 and custom-2. The item's id goes only to
          // the handler, as action names allow few characters.
          std::string action = "custom-" + std::to_string(custom_index++);
          std::string id = item.id;
          add_action(action.c_str(),
                     [this, id] {
                       App app = handle_;
                       if (handlers_.menu) handlers_.menu(app, id);
                     },
                     {});
          // add_action() creates actions enabled, so the item's own state is applied afterwards,
          // by looking the action up under its bare name.
          g_simple_action_set_enabled(
              G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(gapp_), action.c_str())), item.enabled);
          g_menu_append(section, item.label.c_str(), ("app." + action).c_str());
          break;
        }
        case MenuItem::Kind::Standard: {
          struct Std {
            const char* action;
            std::string label;
            std::function<void()> run;
            std::vector<std::string> accels;
          };
          auto editing = [this](const char* command) {
            return [this, command] {
              // Checked when the item is chosen, not when the menu is built, since the view may
              // not exist at either moment.
              if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
            };
          };
          auto main_action = [this](WindowAction a) { return [this, a] { act_on_main(a); }; };
          // Stays empty for standard items that have no entry here, which the check after the
          // switch then skips.
          std::optional<Std> s;
          switch (item.standard) {
            case StandardItem::Services:
            case StandardItem::HideOthers:
              // No desktop-wide counterpart on Linux; these items are left out.
              break;
            // Show All undoes Hide only: a window hidden by closing it stays hidden.
            case StandardItem::Hide:
              s = Std{"hide",
                      "Hide " + app_name,
                      [this] {
                        // Must be read before the hide request, which changes the visibility. If
                        // the window was already hidden, the flag becomes false and Show All
                        // leaves it alone.
                        hidden_by_hide_ = window_ != nullptr && gtk_widget_get_visible(window_);
                        act_on_main(WindowAction::Hide);
                      },
                      {"<Primary>h"}};
              break;
            case StandardItem::ShowAll:
              s = Std{"show-all",
                      "Show All",
                      [this] {
                        if (hidden_by_hide_) act_on_main(WindowAction::Show);
                      },
                      {}};
              break;
            case StandardItem::Quit:
              s = Std{"quit", "Quit " + app_name, [this] { quit_after_page(); }, {"<Primary>q"}};
              break;
            // The web view handles the editing keys itself; binding them here would hide them
            // from the page's own shortcuts.
            case StandardItem::Undo:
              s = Std{"undo", "Undo", editing(WEBKIT_EDITING_COMMAND_UNDO), {}};
              break;
            case StandardItem::Redo:
              s = Std{"redo", "Redo", editing(WEBKIT_EDITING_COMMAND_REDO), {}};
              break;
            case StandardItem::Cut:
              s = Std{"cut", "Cut", editing(WEBKIT_EDITING_COMMAND_CUT), {}};
              break;
            case StandardItem::Copy:
              s = Std{"copy", "Copy", editing(WEBKIT_EDITING_COMMAND_COPY), {}};
              break;
            case StandardItem::Paste:
              s = Std{"paste", "Paste", editing(WEBKIT_EDITING_COMMAND_PASTE), {}};
              break;
            case StandardItem::SelectAll:
              s = Std{"select-all", "Select All", editing(WEBKIT_EDITING_COMMAND_SELECT_ALL), {}};
              break;
            case StandardItem::ToggleFullScreen:
              s = Std{"toggle-fullscreen",
                      "Toggle Full Screen",
                      [this] {
                        if (window_ == nullptr) return;
                        // A widget has no GdkWindow until it is realized; that counts as not full
                        // screen. The state is asked of GDK each time, so a change made through
                        // the window manager is also seen.
                        GdkWindow* gw = gtk_widget_get_window(window_);
                        bool full =
                            gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                        if (full) {
                          gtk_window_unfullscreen(GTK_WINDOW(window_));
                        } else {
                          gtk_window_fullscreen(GTK_WINDOW(window_));
                        }
                      },
                      {"F11"}};
              break;
            case StandardItem::Minimize:
              s = Std{"minimize", "Minimize", main_action(WindowAction::Minimize), {"<Primary>m"}};
              break;
            case StandardItem::Zoom:
              s = Std{"zoom", "Zoom", main_action(WindowAction::ToggleMaximize), {}};
              break;
            case StandardItem::CloseWindow:
              s = Std{"close-window", "Close Window", main_action(WindowAction::Close), {"<Primary>w"}};
              break;
          }
          // Leaves the item switch, so neither an action nor an entry is made.
          if (!s) break;
          add_action(s->action, std::move(s->run), s->accels);
          g_menu_append(section, s->label.c_str(), (std::string("app.") + s->action).c_str());
          break;
        }
      }
    }
    // The last section has no separator after it, so it must be flushed here or its items would be
    // lost.
    flush_section();
    g_menu_append_submenu(bar, submenu.title.c_str(), G_MENU_MODEL(section_menu));
  }
  // The application takes its own reference to the model, so the local one may go.
  gtk_application_set_menubar(gapp_, G_MENU_MODEL(bar));
  return ok_status();
}

}  // namespace platform::gtk
