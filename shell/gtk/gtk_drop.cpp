// WebKitGTK gives the page drop events without the files' contents. We note
// the file addresses GTK hands the view and, when a drop happens, keep them
// for the page to take once, shortly after.
#include "gtk_backend.hpp"

namespace rtv::gtk {

namespace {

constexpr auto kDropLifetime = std::chrono::seconds(10);
constexpr auto kDataWait = std::chrono::milliseconds(2000);

void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self) {
  static_cast<GtkBackend*>(self)->on_drag_data(data);
}

gboolean on_drag_drop_hook(GSignalInvocationHint*, guint n, const GValue* params, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (n > 0) backend->on_drop_from(G_VALUE_HOLDS_OBJECT(&params[0]) ? g_value_get_object(&params[0]) : nullptr);
  return TRUE;
}

}  // namespace

void GtkBackend::install_drop_bridge() {
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  // An emission hook runs before WebKit's own drop handler.
  guint signal = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
  drop_hook_ = g_signal_add_emission_hook(signal, 0, on_drag_drop_hook, this, nullptr);
}

void GtkBackend::on_drop_from(gpointer widget) {
  if (widget == view_) on_drop();
}

void GtkBackend::on_drag_data(GtkSelectionData* data) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  std::vector<std::string> list;
  for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
  g_strfreev(uris);
  drag_.uris = list;
  if (drop_ && drop_->uris.empty()) drop_->uris = std::move(list);
}

void GtkBackend::on_drop() {
  drop_ = PendingDrop{drag_.uris, std::chrono::steady_clock::now(), true};
  drag_ = {};
}

void GtkBackend::take_dropped_files(std::function<void(std::vector<DroppedFile>)> done) {
  auto now = std::chrono::steady_clock::now();
  if (!drop_ || now - drop_->when > kDropLifetime) {
    drop_.reset();
    return done({});
  }
  if (drop_->uris.empty() && now - drop_->when < kDataWait) {
    // The drop's data may still be on its way from the drag source.
    auto* pending = new std::function<void(std::vector<DroppedFile>)>(std::move(done));
    struct Retry {
      GtkBackend* self;
      std::function<void(std::vector<DroppedFile>)>* done;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        +[](gpointer data) -> gboolean {
          auto* r = static_cast<Retry*>(data);
          r->self->take_dropped_files(std::move(*r->done));
          return G_SOURCE_REMOVE;
        },
        new Retry{this, pending}, +[](gpointer data) {
          auto* r = static_cast<Retry*>(data);
          delete r->done;
          delete r;
        });
    return;
  }
  std::vector<DroppedFile> files;
  for (const auto& uri : drop_->uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) continue;
    files.push_back({path});
    g_free(path);
  }
  drop_.reset();  // handed out once
  done(std::move(files));
}

}  // namespace rtv::gtk
