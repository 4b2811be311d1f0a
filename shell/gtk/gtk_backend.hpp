#pragma once
// GTK 3 + WebKitGTK 4.1 backend.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../command_router.hpp"
#include "../platform.hpp"

namespace rtv::gtk {

class GtkBackend final : public Backend, public ShellHost {
 public:
  GtkBackend();
  ~GtkBackend() override;

  Result<void> run(AppContext& context) override;

  // ShellHost
  void post_to_main(std::function<void()> job) override;
  void show_save_dialog(const SaveDialogRequest& request,
                        std::function<void(Result<std::optional<std::string>>)> done) override;
  Result<void> open_url(const std::string& url) override;
  void take_dropped_files(std::function<void(std::vector<DroppedFile>)> done) override;

  // Scheme requests (gtk_scheme.cpp).
  void handle_scheme_request(WebKitURISchemeRequest* request);

  // The application: one window per session when a session bus exists.
  void activate();
  // Files given to the program (gtk_open_files.cpp).
  void accept_given_files(const std::vector<std::string>& args);
  void on_open(GFile** files, gint count);
  void forward_to_running(const std::vector<std::string>& args);

  // Drop bridge (gtk_drop.cpp).
  void install_drop_bridge();
  void on_drag_data(GtkSelectionData* data);
  void on_drop();
  void on_drop_from(gpointer widget);

 private:
  void create_window();
  WebKitWebView* create_web_view();
  void serve_resource(WebKitURISchemeRequest* request, const std::string& path);
  void serve_channel(WebKitURISchemeRequest* request, const std::string& path);
  void finish(WebKitURISchemeRequest* request, const ChannelAnswer& answer);
  void tell_page_files_arrived();

  AppContext* context_ = nullptr;
  std::unique_ptr<FileScope> scope_;
  // Leaked on purpose at exit: a job may still wait for a dialog that the
  // closing window took away, and the process must end regardless.
  TaskPool* workers_ = nullptr;
  TaskPool* blocking_ = nullptr;
  std::unique_ptr<CommandRouter> router_;

  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;

  struct PendingDrop {
    std::vector<std::string> uris;
    std::chrono::steady_clock::time_point when{};
    bool dropped = false;
  } drag_;
  std::optional<PendingDrop> drop_;
  gulong drop_hook_ = 0;
};

}  // namespace rtv::gtk
