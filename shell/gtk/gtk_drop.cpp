// WebKitGTK gives the page drop events without the files' contents. We note
// the file addresses GTK hands the view for each drag and, when that drag is
// dropped, keep them for the page to take once, shortly after. Data and drop
// are matched by their drag context, so an abandoned drag's files never
// reach a later drop.
#include "gtk_backend.hpp"

namespace rtv::gtk {

namespace {

constexpr auto kDropLifetime = std::chrono::seconds(10);
constexpr auto kDataWait = std::chrono::milliseconds(2000);

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer self) {
  static_cast<GtkBackend*>(self)->on_drag_data(context, data);
}

gboolean on_drag_drop_hook(GSignalInvocationHint*, guint n, const GValue* params, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  if (n > 1 && G_VALUE_HOLDS_OBJECT(&params[0]) && G_VALUE_HOLDS_OBJECT(&params[1])) {
    auto* context = g_value_get_object(&params[1]);
    if (GDK_IS_DRAG_CONTEXT(context)) backend->on_drop_from(g_value_get_object(&params[0]), GDK_DRAG_CONTEXT(context));
  }
  return TRUE;
}

// The type the platform gives the file by its name, as the web view's file
// picker does: GIO's guess from the shared MIME database. Unknown is empty.
std::string platform_type(const std::string& path) {
  gboolean uncertain = FALSE;
  gchar* content = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
  std::string type;
  if (content) {
    gchar* mime = g_content_type_get_mime_type(content);
    if (mime && !(uncertain && g_content_type_is_unknown(content))) type = mime;
    g_free(mime);
    g_free(content);
  }
  return type;
}

}  // namespace

GtkBackend::DragFiles::~DragFiles() { reset(); }

void GtkBackend::DragFiles::reset(GdkDragContext* for_context) {
  auto* old = context;
  context = for_context ? GDK_DRAG_CONTEXT(g_object_ref(for_context)) : nullptr;
  if (old) g_object_unref(old);
  uris.clear();
  received = false;
}

void GtkBackend::install_drop_bridge() {
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  // An emission hook runs before WebKit's own drop handler.
  guint signal = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
  drop_hook_ = g_signal_add_emission_hook(signal, 0, on_drag_drop_hook, this, nullptr);
}

void GtkBackend::on_drop_from(gpointer widget, GdkDragContext* context) {
  if (widget == view_) on_drop(context);
}

void GtkBackend::on_drag_data(GdkDragContext* context, GtkSelectionData* data) {
  std::vector<std::string> list;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
    g_strfreev(uris);
  }
  // Data of the drop already made (it may come after the drop itself)...
  DragFiles& into = (dropped_.context == context) ? dropped_ : dragging_;
  // ...or of the drag going on now, which replaces any earlier drag's.
  if (&into == &dragging_ && dragging_.context != context) dragging_.reset(context);
  into.uris = std::move(list);
  into.received = true;
}

void GtkBackend::on_drop(GdkDragContext* context) {
  dropped_.reset(context);
  if (dragging_.context == context) {
    dropped_.uris = std::move(dragging_.uris);
    dropped_.received = dragging_.received;
  }
  dragging_.reset();
  dropped_at_ = std::chrono::steady_clock::now();
}

void GtkBackend::take_dropped_files(std::function<void(std::vector<DroppedFile>)> done) {
  auto now = std::chrono::steady_clock::now();
  if (!dropped_.context || now - dropped_at_ > kDropLifetime) {
    dropped_.reset();
    return done({});
  }
  if (!dropped_.received && now - dropped_at_ < kDataWait) {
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
  for (const auto& uri : dropped_.uris) {
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) continue;
    // Only the first is used by the page, so only it is typed.
    files.push_back({path, files.empty() ? platform_type(path) : std::string()});
    g_free(path);
  }
  dropped_.reset();  // handed out once
  done(std::move(files));
}

}  // namespace rtv::gtk
