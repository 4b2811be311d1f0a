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
#include "../output_messages.hpp"
#include "../platform.hpp"
#include "../page_crash.hpp"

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
  void confirm_replace(const std::string& name, std::function<void(bool)> done) override;
  Result<void> open_url(const std::string& url) override;
  void take_dropped_files(std::function<void(std::vector<DroppedFile>)> done) override;

  // A crashed web process: what to do is PageCrashPolicy's; this shows it.
  void on_web_process_ended(int reason);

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
  void on_drag_data(GdkDragContext* context, GtkSelectionData* data);
  void on_drop(GdkDragContext* context);
  void on_drop_from(gpointer widget, GdkDragContext* context);

  // Outputs the page writes through the extension (gtk_outputs.cpp).
  void install_output_bridge();
  bool on_output_message(WebKitWebView* view, WebKitUserMessage* message);
  void abandon_outputs();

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
  std::unique_ptr<OutputService> outputs_;

  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;

  // File addresses of one drag, tied to its context (held by a reference,
  // so a later drag can never reuse the pointer).
  struct DragFiles {
    GdkDragContext* context = nullptr;
    std::vector<std::string> uris;
    bool received = false;  // its data arrived (possibly without files)
    ~DragFiles();
    void reset(GdkDragContext* for_context = nullptr);
  };
  DragFiles dragging_;  // the drag going on over the view
  DragFiles dropped_;   // the latest drop, until the page takes it
  std::chrono::steady_clock::time_point dropped_at_{};
  gulong drop_hook_ = 0;

  PageCrashPolicy crashes_;
};

}  // namespace rtv::gtk
