// Our scheme serves the embedded resources and carries the command channel.
#include <libsoup/soup.h>

#include <iostream>

#include "../app_identity.hpp"
#include "../caller_check.hpp"
#include "gtk_backend.hpp"

namespace rtv::gtk {

namespace {

// Takes over the body and answers the request in one go. The references released at the end are
// only this function's own: the response keeps the stream and the stream keeps the bytes, so the
// body lives until it has been read.
void respond(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body) {
  // The answer's bytes move into the stream instead of being copied.
  auto* owned = new std::string(std::move(body));
  // The bytes point into the string's own buffer, so the string has to stay on the heap unchanged
  // until the last reference goes and the callback deletes it.
  auto* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                           [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  auto size = owned->size();
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // The headers carry the type: a separately set content type would be
  // hidden by them. nosniff keeps binary answers from being re-typed.
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, which is why they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

struct BodyRead {
  GtkBackend* backend;
  WebKitURISchemeRequest* request;
  ChannelRequest channel;
  std::function<void(BodyRead*, std::string)> done;
};

}  // namespace

// Accepts only addresses with exactly our host, no port (-1 means none was given) and no user
// info; others get 404. A path that starts with the channel prefix goes to the command channel
// with the prefix cut off, and the rest are looked up as resources by their full path.
void GtkBackend::handle_scheme_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed || g_strcmp0(g_uri_get_host(parsed), std::string(kHost).c_str()) != 0 || g_uri_get_port(parsed) != -1 ||
      g_uri_get_userinfo(parsed) != nullptr) {
    if (parsed) g_uri_unref(parsed);
    respond(request, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  // Copied first, because the parsed address owns the path's text and is released next.
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  if (path.starts_with(kChannelPrefix)) {
    serve_channel(request, path.substr(kChannelPrefix.size()));
  } else {
    serve_resource(request, path);
  }
}

void GtkBackend::serve_resource(WebKitURISchemeRequest* request, const std::string& path) {
  const auto* entry = context_->resources.lookup(path);
  if (!entry) {
    respond(request, 404, "text/plain; charset=utf-8", "not found");
    return;
  }
  auto bytes = decompress(*entry);
  if (!bytes) {
    std::cerr << bytes.error() << "\n";
    respond(request, 500, "text/plain; charset=utf-8", bytes.error().detail);
    return;
  }
  respond(request, 200, std::string(content_type_for(entry->key)), std::move(*bytes));
}

void GtkBackend::serve_channel(WebKitURISchemeRequest* request, const std::string& operation) {
  CallerInfo caller;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  caller.method = method ? method : "";
  caller.request_uri = webkit_uri_scheme_request_get_uri(request);
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  // Compared by pointer, so a request from another view, or from none, does not count as the main
  // one.
  caller.from_main_view = view == view_;
  const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  caller.view_uri = view_uri ? view_uri : "";

  ChannelRequest channel;
  channel.operation = operation;
  if (auto* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string key = name;
      // Names are lowered because header case is free while the map's lookups are exact. The
      // marker header's constant must therefore be lower case too. When a name repeats, the last
      // value stays.
      for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
      channel.headers[key] = value;
    }
  }
  if (auto it = channel.headers.find("origin"); it != channel.headers.end()) caller.origin = it->second;
  caller.has_marker = channel.headers.contains(std::string(kChannelMarkerHeader));
  // Decided from the method, addresses and headers alone, before the body is read or an extra
  // reference is taken, so a refusal has nothing to release.
  if (!caller_allowed(caller)) {
    respond(request, 403, "text/plain; charset=utf-8", "forbidden caller");
    return;
  }

  // Last step of both paths, with or without a body. The router's callback answers and then drops
  // the reference taken below, so it must run exactly once for each request.
  auto finish_with = [this](WebKitURISchemeRequest* req, ChannelRequest ch) {
    router_->handle(std::move(ch), [req](ChannelAnswer answer) {
      respond(req, answer.status, answer.content_type, std::move(answer.body));
      g_object_unref(req);
    });
  };

  // Keeps the request alive after this function returns, while the body is read and the command
  // runs. It is released after the answer, or in the read's error branch.
  g_object_ref(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    finish_with(request, std::move(channel));
    return;
  }
  // Read the body without blocking the main loop.
  auto* sink = g_memory_output_stream_new_resizable();
  auto* job = new BodyRead{this, request, std::move(channel), nullptr};
  job->done = [finish_with](BodyRead* j, std::string data) {
    j->channel.body = std::move(data);
    finish_with(j->request, std::move(j->channel));
  };
  // Closing the target matters: the memory stream's bytes may only be stolen once it is closed.
  // The job passes to the callback, which deletes it on success and on failure.
  g_output_stream_splice_async(
      sink, body, static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* j = static_cast<BodyRead*>(data);
        GError* err = nullptr;
        g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &err);
        if (err) {
          respond(j->request, 400, "text/plain; charset=utf-8", std::string("cannot read the request: ") + err->message);
          g_error_free(err);
          g_object_unref(j->request);
        } else {
          GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(source));
          gsize size = 0;
          const auto* data_ptr = static_cast<const char*>(g_bytes_get_data(bytes, &size));
          // An empty body may come with a null pointer, which std::string must not be given.
          std::string body_text(data_ptr ? data_ptr : "", size);
          g_bytes_unref(bytes);
          // Moves the channel and the request's reference on to the router; the job itself is
          // still needed until the delete below.
          j->done(j, std::move(body_text));
        }
        // The source here is the memory stream created as the sink, not the request's body.
        g_object_unref(source);
        delete j;
      },
      job);
  g_object_unref(body);
}

}  // namespace rtv::gtk
