// Files given to the program on its command line (the desktop's "Abrir con"
// runs it with them). The first start keeps them for the page; a later start
// in the same session hands them to the running one through GApplication's
// open, and the page is told to come and take them.
#include <string>

#include "gtk_backend.hpp"
#include "shared_values.hpp"

namespace rtv::gtk {

namespace {

// A local path when the file has one, else its address (which the page then
// reports as not found).
std::string local_name(GFile* file) {
  gchar* path = g_file_get_path(file);
  if (!path) path = g_file_get_uri(file);
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

const std::string kFilesArrivedScript =
    std::string("window.dispatchEvent(new Event('") + shared::page::kFilesOpenedEvent + "'));";

}  // namespace

void GtkBackend::accept_given_files(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  for (const auto& arg : args) {
    // Relative paths are taken from the folder the program was started in.
    GFile* file = g_file_new_for_commandline_arg(arg.c_str());
    paths.push_back(local_name(file));
    g_object_unref(file);
  }
  router_->opened_files().arrive(std::move(paths));
}

void GtkBackend::forward_to_running(const std::vector<std::string>& args) {
  auto* app = G_APPLICATION(app_);
  if (args.empty()) {
    g_application_activate(app);
  } else {
    std::vector<GFile*> files;
    for (const auto& arg : args) files.push_back(g_file_new_for_commandline_arg(arg.c_str()));
    g_application_open(app, files.data(), static_cast<gint>(files.size()), "");
    for (auto* f : files) g_object_unref(f);
  }
  // The call is sent without waiting for an answer; make sure it left.
  if (auto* bus = g_application_get_dbus_connection(app)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void GtkBackend::on_open(GFile** files, gint count) {
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) paths.push_back(local_name(files[i]));
  router_->opened_files().arrive(std::move(paths));
  if (!window_) {
    activate();  // the page takes them once it has started
    return;
  }
  gtk_window_present(GTK_WINDOW(window_));
  tell_page_files_arrived();
}

void GtkBackend::tell_page_files_arrived() {
  // A page still loading misses this and takes the files when it starts.
  if (view_) webkit_web_view_evaluate_javascript(view_, kFilesArrivedScript.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace rtv::gtk
