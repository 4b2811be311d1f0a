/*
 * Runs the program as a GTK application whose window holds one WebKit web view. The run method
 * registers the application, then either passes its files to an instance already running or builds
 * the file scope, task pools, router and web context and enters the main loop. The activate signal
 * creates the window and loads the start page, whose requests arrive through the custom scheme's
 * handler. Work finished on other threads returns through post_to_main. The callbacks share
 * window_ and view_, which become null when the window is destroyed.
 */
#include "gtk_backend.hpp"

#include <glib/gstdio.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "../app_identity.hpp"
#include "../caller_check.hpp"
#include "../extension_dir.hpp"
#include "../output_name.hpp"
#include "../page_crash.hpp"
#include "../page_scripts.hpp"

namespace rtv {
std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }
}  // namespace rtv

namespace rtv::gtk {

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkBackend*>(self)->handle_scheme_request(request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Response decisions carry no navigation action, so they must leave before the cast below; FALSE
  // hands them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // New windows are never opened; navigation stays on our own origin
  // (a dropped file or an outside link would otherwise replace the page).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !navigation_allowed(uri)) {
    // Ignoring settles the decision, and TRUE tells WebKit that it has been handled.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  static_cast<GtkBackend*>(self)->on_web_process_ended(static_cast<int>(reason));
}

// When the page closes itself the whole window goes, and its destroy handler then clears the
// backend's pointers.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// An automation session gets the existing view, not a second one.
GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer view) { return GTK_WIDGET(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, project::kVersionMajor, project::kVersionMinor, project::kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), view);
}

}  // namespace

GtkBackend::GtkBackend() = default;
GtkBackend::~GtkBackend() = default;

// Adding an idle source is allowed from any thread, and the job then runs in the main loop. A C
// callback takes only a pointer, so the function moves to the heap; the destroy notifier frees it
// once the source is removed. Default priority keeps jobs from waiting behind redraws, as they
// would at the usual idle priority.
void GtkBackend::post_to_main(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Result<void> GtkBackend::run(AppContext& context) {
  // Later callbacks read the context through this pointer, so it must outlive the window.
  context_ = &context;
  // WM_CLASS (X11) and the application id (Wayland) both carry the
  // identifier, which names the desktop entry: the dock then shows the
  // window under the program's icon.
  g_set_prgname(std::string(kIdentifier).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  // The checking variant returns on failure where gtk_init would end the process, so the caller
  // gets an error. An empty DISPLAY is reported like an unset one.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    bool named = display && *display;
    return refuse(std::string("no se pudo abrir la pantalla") + (named ? std::string(" ") + display : std::string(" (DISPLAY sin definir)")));
  }
  // Replaces GDK's default class, which is the program name with its first letter capitalised,
  // before any window exists.
  gdk_set_program_class(std::string(kIdentifier).c_str());

  // Normal runs are always single-instance. With the seams enabled, uniqueness must be asked for,
  // so that several test runs can exist side by side.
  bool unique = !context.seams.enabled || context.seams.single_instance;
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  app_ = gtk_application_new(std::string(kIdentifier).c_str(), flags);
  // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
  // requires.
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkBackend*>(self)->activate();
                   }),
                   this);
  g_signal_connect(app_, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                     static_cast<GtkBackend*>(self)->on_open(files, count);
                   }),
                   this);
  // Without a session bus this still succeeds: the start is then a window of its own.
  GError* err = nullptr;
  // Registering before the main loop starts reveals whether another instance owns the identifier,
  // before pools or a web context are created.
  if (!g_application_register(G_APPLICATION(app_), nullptr, &err)) {
    std::string text = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    g_object_unref(app_);
    app_ = nullptr;
    return refuse("no se pudo registrar la aplicación: " + text);
  }
  if (g_application_get_is_remote(G_APPLICATION(app_))) {
    // Another start of the program runs in this session: it opens the files.
    forward_to_running(context.given_files);
    g_object_unref(app_);
    app_ = nullptr;
    return {};
  }

  // The web view keeps its profile in the local data directory, which must
  // exist before the window opens (the logo strip is written there too).
  std::optional<std::filesystem::path> local_data;
  if (context.dirs) {
    if (g_mkdir_with_parents(context.dirs->local_data.c_str(), 0700) == 0) {
      local_data = context.dirs->local_data;
    } else {
      std::cerr << "failed to resolve the app local data directory, the webview falls back to its default data "
                   "directory: cannot create "
                << context.dirs->local_data << "\n";
    }
  }
  // Without known directories the scope gets empty paths, which its checks skip; only files added
  // through allow_file are then allowed.
  scope_ = std::make_unique<FileScope>(context.dirs.value_or(AppDirectories{}));
  workers_ = new TaskPool(2);
  blocking_ = new TaskPool(2);
  // The router keeps references to the scope and both pools, so they have to exist first and stay
  // alive as long as it does.
  router_ = std::make_unique<CommandRouter>(*scope_, *this, *workers_, *blocking_);
  accept_given_files(context.given_files);

  WebKitWebsiteDataManager* data_manager = nullptr;
  if (local_data) {
    auto profile = (*local_data / "webview").string();
    auto cache = (*local_data / "webview-cache").string();
    data_manager = webkit_website_data_manager_new("base-data-directory", profile.c_str(), "base-cache-directory",
                                                   cache.c_str(), nullptr);
  }
  web_context_ = data_manager ? webkit_web_context_new_with_website_data_manager(data_manager)
                              : webkit_web_context_new();
  // The web context holds its own reference to the manager.
  if (data_manager) g_object_unref(data_manager);

  // The media extension decodes HEIC and PDF pages in the web process; without
  // it the page keeps its library path.
  if (auto exe = own_executable(); exe && !context.seams.no_media_engine) {
    if (auto dir = web_extension_dir(*exe))
      webkit_web_context_set_web_extensions_directory(web_context_, dir->c_str());
  }

  // The scheme must be registered before activate loads the start page from it. Marking it secure
  // gives the page a secure context, and the CORS mark lets cross-origin requests use the scheme.
  webkit_web_context_register_uri_scheme(web_context_, std::string(kScheme).c_str(), on_scheme_request, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

  // Runs until the window closes; "activate" creates it.
  g_application_run(G_APPLICATION(app_), 0, nullptr);
  g_object_unref(app_);
  app_ = nullptr;
  return {};
}

// This can be emitted again when the program is started a second time, in which case the existing
// window is only brought forward. A first activation creates the window, and automation is
// connected after that because its handler needs view_.
void GtkBackend::activate() {
  if (window_) {
    gtk_window_present(GTK_WINDOW(window_));
    return;
  }
  create_window();
  if (context_->seams.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), view_);
  }
  auto start = std::string(kOrigin) + "/" + std::string(kMainWindow.content);
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

WebKitWebView* GtkBackend::create_web_view() {
  auto* manager = webkit_user_content_manager_new();
  // The start script is limited to the program's own origin, so no other page receives it.
  auto allow = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string source = page_start_script(context_->seams.enabled);
  // Injection at document start puts the script ahead of the page's own scripts, and only the top
  // frame gets it.
  auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  auto* settings = webkit_settings_new();
  // Software GL only here: composited rendering and the accelerated 2D
  // canvas were slower and gave silently black encodings at large sizes.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, context_->seams.enabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // The context, content manager and automation flag can be set only during construction, hence
  // g_object_new with properties. The view takes its own references, so the local ones to the
  // manager and settings are released afterwards.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            manager, "settings", settings, "is-controlled-by-automation",
                                            context_->seams.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  return view;
}

void GtkBackend::create_window() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The application lives as long as its window.
  gtk_window_set_application(GTK_WINDOW(window_), app_);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(kMainWindow.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), kMainWindow.width, kMainWindow.height);
  GdkGeometry hints{};
  hints.min_width = kMainWindow.min_width;
  hints.min_height = kMainWindow.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);

  GList* icons = nullptr;
  std::string icon_error;
  // Each size is tried on its own, so a missing or damaged icon costs only that size. Only the
  // last failure is kept, and it is printed only if no icon loaded at all.
  for (int size : {16, 24, 32, 48, 64, 256}) {
    auto key = "/icon-" + std::to_string(size) + ".png";
    const auto* entry = context_->icons.find_exact(key);
    if (!entry) {
      icon_error = "missing " + key;
      continue;
    }
    auto bytes = decompress(*entry);
    if (!bytes) {
      icon_error = bytes.error().detail;
      continue;
    }
    GError* err = nullptr;
    auto* loader = gdk_pixbuf_loader_new_with_type("png", &err);
    // The close belongs to the test because the image is complete only once the loader has closed
    // without error.
    if (loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), &err) &&
        gdk_pixbuf_loader_close(loader, &err)) {
      // The loader owns the pixbuf it returns, so the list needs a reference of its own to survive
      // the loader's release.
      icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      icon_error = err ? err->message : "cannot decode " + key;
      if (loader) gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (err) g_error_free(err);
    if (loader) g_object_unref(loader);
  }
  if (!icons) {
    std::cerr << "failed to load the default window icon from the application icon resource: " << icon_error << "\n";
  } else {
    // The window keeps its own copy of the list, so this one is freed together with its
    // references.
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    g_list_free_full(icons, g_object_unref);
  }

  view_ = create_web_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), window_);
  // Clearing both pointers keeps later calls from using destroyed widgets, and activate tests
  // window_ to decide whether to create a window.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* backend = static_cast<GtkBackend*>(self);
                     backend->window_ = nullptr;
                     backend->view_ = nullptr;
                   }),
                   this);
  install_drop_bridge();
  install_output_bridge();
}

// Outputs the lost page had begun are abandoned first, whatever follows. The crash counter then
// picks between reloading, showing an error page in the same view, and replacing the view with a
// plain label.
void GtkBackend::on_web_process_ended(int reason) {
  abandon_outputs();
  switch (crashes_.on_ended(reason, RestartBudget::Clock::now())) {
    case CrashResponse::reload:
      // Raised before the reload, so the notice is already set when the new page starts.
      router_->recovery_notice().raise();
      webkit_web_view_reload(view_);
      return;
    case CrashResponse::show_crash_page: {
      // The base address keeps the crash page on the program's own origin.
      auto base = std::string(kOrigin) + std::string(kCrashPagePath);
      webkit_web_view_load_html(view_, crash_page_html().c_str(), base.c_str());
      return;
    }
    case CrashResponse::show_crash_label: {
      // The label needs no web process, so it still works when pages cannot be shown. Removing the
      // view drops the container's reference to it, and view_ is cleared because the view may no
      // longer exist.
      gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
      view_ = nullptr;
      auto* label = gtk_label_new(nullptr);
      // The label text is parsed as Pango markup, where a bare < or & would be an error, so both
      // strings are escaped.
      auto markup = "<big><b>" + html_escaped(kCrashTitle) + "</b></big>\n\n" + html_escaped(kCrashText);
      gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
      gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
      gtk_label_set_max_width_chars(GTK_LABEL(label), 70);
      gtk_container_add(GTK_CONTAINER(window_), label);
      gtk_widget_show(label);
      return;
    }
  }
}

// The answer comes later on the main thread through done: a chosen location, or an empty optional
// when the dialog is cancelled.
void GtkBackend::show_save_dialog(const SaveDialogRequest& request,
                                  std::function<void(Result<std::optional<std::string>>)> done) {
  if (context_->seams.save_answer) {
    // Test build: the scripted answer stands in for the person at the dialog.
    auto answer = *context_->seams.save_answer;
    // Posting the answer makes done run after this method has returned, just as it does with a
    // real dialog.
    post_to_main([answer, done = std::move(done)] {
      if (answer == "cancel") return done(std::optional<std::string>{});
      done(std::optional<std::string>{answer});
    });
    return;
  }
  auto* dialog = gtk_file_chooser_native_new(nullptr, GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr,
                                             nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  auto* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_label.c_str());
  gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);

  // The callback has to outlive this method, so it lives on the heap until the response handler
  // deletes it.
  auto* callback = new std::function<void(Result<std::optional<std::string>>)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* cb = static_cast<std::function<void(Result<std::optional<std::string>>)>*>(data);
                     std::optional<std::string> chosen;
                     // Cancelling or closing the dialog gives another response and leaves chosen
                     // empty.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       auto* chooser = GTK_FILE_CHOOSER(d);
                       char* name = gtk_file_chooser_get_filename(chooser);
                       // A location without a local path has no filename, so its URI is passed on.
                       if (!name) name = gtk_file_chooser_get_uri(chooser);
                       if (name) {
                         chosen = std::string(name);
                         g_free(name);
                       }
                     }
                     (*cb)(chosen);
                     delete cb;
                     g_object_unref(d);
                   }),
                   callback);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Asks whether an existing file may be replaced and reports the choice through done. Only the
// replace button gives true; Cancel, Escape and closing the dialog all give false.
void GtkBackend::confirm_replace(const std::string& name, std::function<void(bool)> done) {
  if (context_->seams.save_answer) {
    // Test build: the person who gave the scripted answer replaces the file.
    post_to_main([done = std::move(done)] { done(true); });
    return;
  }
  // The name is passed as an argument to the format, so a percent sign in it is shown as it
  // stands.
  auto* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                        "Ya existe un archivo llamado «%s». ¿Desea reemplazarlo?", name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Si lo reemplaza, se sobrescribirá su contenido.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancelar", GTK_RESPONSE_CANCEL, "_Reemplazar", GTK_RESPONSE_ACCEPT,
                         nullptr);
  // Pressing Enter at once cancels, so overwriting takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* cb = static_cast<std::function<void(bool)>*>(data);
                     (*cb)(response == GTK_RESPONSE_ACCEPT);
                     delete cb;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   callback);
  gtk_widget_show(dialog);
}

// Hands the address to the desktop's default program. When a log is set, the address is appended
// there as one line and nothing is opened.
Result<void> GtkBackend::open_url(const std::string& url) {
  if (context_->seams.open_url_log) {
    std::ofstream log(*context_->seams.open_url_log, std::ios::app);
    log << url << "\n";
    // A log that could not be opened also leaves the stream in a failed state, so this one test
    // covers it.
    if (!log) return refuse("cannot write " + *context_->seams.open_url_log);
    return {};
  }
  GError* err = nullptr;
  if (!gtk_show_uri_on_window(GTK_WINDOW(window_), url.c_str(), GDK_CURRENT_TIME, &err)) {
    // GLib allocates the error, so its message is copied before the error is freed.
    std::string text = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return refuse("failed to open url " + url + ": " + text);
  }
  return {};
}

}  // namespace rtv::gtk
