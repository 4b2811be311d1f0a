// Outputs for the page, GTK side: the extension asks by user message; the
// answer to an open carries the temporary file's descriptor. What is answered,
// and on which thread, is OutputService::receive's.
#include <gio/gunixfdlist.h>

#include <iostream>

#include "gtk_backend.hpp"

namespace rtv::gtk {

namespace {

void send_answer(WebKitUserMessage* message, const OutputService::Answer& answer) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* params = g_variant_new_string(answer.params.c_str());
  WebKitUserMessage* reply = nullptr;
  if (answer.fd >= 0) {
    GUnixFDList* fds = g_unix_fd_list_new();
    GError* err = nullptr;
    // The list holds its own duplicate of the descriptor.
    if (g_unix_fd_list_append(fds, answer.fd, &err) < 0) {
      std::cerr << "cannot hand the output over: " << (err ? err->message : "unknown error") << "\n";
      if (err) g_error_free(err);
      g_object_unref(fds);
      g_variant_unref(g_variant_ref_sink(params));
      params = g_variant_new_string(output_failed_reply("cannot pass the descriptor").c_str());
    } else {
      reply = webkit_user_message_new_with_fd_list(name, params, fds);
      g_object_unref(fds);
    }
  }
  if (!reply) reply = webkit_user_message_new(name, params);
  webkit_user_message_send_reply(message, reply);
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  return static_cast<GtkBackend*>(self)->on_output_message(view, message) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A reloaded or replaced page can never finish what the old one opened.
  if (event == WEBKIT_LOAD_STARTED) static_cast<GtkBackend*>(self)->abandon_outputs();
}

}  // namespace

void GtkBackend::install_output_bridge() {
  outputs_ = std::make_unique<OutputService>(*scope_);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

void GtkBackend::abandon_outputs() {
  if (outputs_) outputs_->abandon_all();
  if (router_) router_->abandon_pieces();
}

bool GtkBackend::on_output_message(WebKitWebView* view, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  std::string text =
      params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : "";
  const char* uri = webkit_web_view_get_uri(view);
  g_object_ref(message);
  const bool ours = outputs_->receive(uri ? uri : "", webkit_user_message_get_name(message), std::move(text), *blocking_,
                                      *this, [message](const OutputService::Answer& answer) {
                                        send_answer(message, answer);
                                        g_object_unref(message);
                                      });
  if (!ours) g_object_unref(message);
  return ours;
}

}  // namespace rtv::gtk
