/*
 * Answers the page's output calls by exchanging messages with the main program and running archive
 * work on worker threads. Opening asks for a descriptor and files it in `outputs` under the id
 * that came with it; the code that writes content finds it there and queues its jobs by ticket.
 * Committing takes a ticket as well, so the main program is asked to move the file only once
 * earlier writes are over. The table, the current page and the page's callbacks stay on the main
 * thread, while workers reach an output through OutputTurn.
 */
#include "webext_outputs.hpp"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "handle_table.hpp"
#include "output_protocol.hpp"
#include "webext_jobs.hpp"

namespace rtv::webext {

using nlohmann::json;

// Runs when the last shared_ptr goes, so a job still holding the output keeps the descriptor open
// after the table has let go of the id.
OpenOutput::~OpenOutput() {
  if (fd >= 0) ::close(fd);
}

// Waiting releases the mutex, so jobs with earlier tickets can run: with `serving_` at 0, a job
// holding ticket 2 sleeps until tickets 0 and 1 have each had their turn. A ticket taken but never
// turned into an OutputTurn would block every later one.
OutputTurn::OutputTurn(OpenOutput& output, std::uint64_t ticket) : output_(output), lock_(output.mutex) {
  output_.turn_.wait(lock_, [&] { return output_.serving_ == ticket; });
}

// Being a destructor, it passes the turn on after an early return or an exception too. All waiters
// share one condition variable, so all are woken: waking a single one could pick a job whose
// ticket is not next.
OutputTurn::~OutputTurn() {
  ++output_.serving_;
  lock_.unlock();
  output_.turn_.notify_all();
}

namespace {

// Main thread only.
WebKitWebPage* current_page = nullptr;
engine::HandleTable<std::shared_ptr<OpenOutput>> outputs;

// A page callback held across a round trip to the main program.
struct PendingCall {
  JSCContext* context;
  JSCValue* callback;
  // Taken when the page asks; a new document raises the count, and answer() then stays silent.
  unsigned generation = document_generation();
  PendingCall(JSCContext* c, JSCValue* cb)
      : context(JSC_CONTEXT(g_object_ref(c))), callback(JSC_VALUE(g_object_ref(cb))) {}
  ~PendingCall() {
    g_object_unref(callback);
    g_object_unref(context);
  }
  // done(error, value); nothing when the document that asked is gone.
  void answer(const std::optional<std::string>& error, std::optional<double> value = std::nullopt) {
    if (generation != document_generation()) return;
    JSCValue* e = error ? jsc_value_new_string(context, error->c_str()) : jsc_value_new_null(context);
    JSCValue* v = value ? jsc_value_new_number(context, *value) : jsc_value_new_undefined(context);
    JSCValue* ret = jsc_value_function_call(callback, JSC_TYPE_VALUE, e, JSC_TYPE_VALUE, v, G_TYPE_NONE);
    if (ret) g_object_unref(ret);
    g_object_unref(e);
    g_object_unref(v);
    // A callback that throws leaves its exception in the context; it ends here instead of
    // lingering into later calls.
    jsc_context_clear_exception(context);
  }
};

using ReplyHandler = std::function<void(WebKitUserMessage* reply, const json& params)>;

// Sends one message to the main program; `handler` gets its reply on the main
// thread (params {"error": ...} when the message could not be delivered).
void send_to_program(std::string_view name, const json& params, ReplyHandler handler) {
  // Here the handler runs before this function returns, and with a null reply, so handlers must
  // cope with both.
  if (!current_page) {
    if (handler) handler(nullptr, json{{output_message::kError, kOutputSaveFailed}, {output_message::kDetail, "no page"}});
    return;
  }
  auto* message = webkit_user_message_new(std::string(name).c_str(), g_variant_new_string(params.dump().c_str()));
  // On the heap because the C callback carries one pointer; the callback deletes it after use.
  auto* held = handler ? new ReplyHandler(std::move(handler)) : nullptr;
  webkit_web_page_send_message_to_view(
      current_page, message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* handler = static_cast<ReplyHandler*>(data);
        GError* err = nullptr;
        WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &err);
        json params;
        if (!reply) {
          params = json{{output_message::kError, kOutputSaveFailed}, {output_message::kDetail, err ? err->message : "no reply"}};
        } else {
          GVariant* p = webkit_user_message_get_parameters(reply);
          const char* text = p && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING) ? g_variant_get_string(p, nullptr) : "";
          // Parsing is told not to throw: text that is not JSON gives a discarded value, which is
          // no object and so becomes an error the handler can read.
          params = json::parse(text, nullptr, false);
          if (!params.is_object()) params = json{{output_message::kError, kOutputSaveFailed}, {output_message::kDetail, "unreadable reply"}};
        }
        if (err) g_error_free(err);
        if (params.contains(output_message::kDetail)) g_printerr("output: %s\n", params[output_message::kDetail].dump().c_str());
        if (handler) (*handler)(reply, params);
        delete handler;
        // Released only after the handler, which may still read the reply's descriptor list.
        if (reply) g_object_unref(reply);
      },
      held);
}

// Nothing means success. An error that is not a string still counts as a failure, under the
// general code.
std::optional<std::string> error_of(const json& params) {
  auto e = params.find(output_message::kError);
  if (e == params.end()) return std::nullopt;
  return e->is_string() ? e->get<std::string>() : std::string(kOutputSaveFailed);
}

// Work on a worker thread, then `then` on the main thread.
void run_then(std::function<void()> work, std::function<void()> then) {
  struct Task {
    std::function<void()> work, then;
  };
  auto* task = new Task{std::move(work), std::move(then)};
  GTask* g = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* r, gpointer) {
    auto* t = static_cast<Task*>(g_task_get_task_data(G_TASK(r)));
    t->then();
    delete t;
  }, nullptr);
  g_task_set_task_data(g, task, nullptr);
  g_task_run_in_thread(g, [](GTask*, gpointer, gpointer data, GCancellable*) {
    // An exception is only logged and `then` runs all the same, so `work` must record its own
    // success, as finish_archive does with `ok`.
    try {
      static_cast<Task*>(data)->work();
    } catch (const std::exception& e) {
      g_printerr("output: %s\n", e.what());
    }
  });
  g_object_unref(g);
}

void tell_abandoned(std::uint32_t id) { send_to_program(kOutputAbandonMessage, json{{output_message::kId, id}}, nullptr); }

void output_open(const Reply& r, engine::OutputOpenArgs a) {
  const bool as_archive = a.archive;
  auto pending = std::make_shared<PendingCall>(r.context, r.done);
  send_to_program(kOutputOpenMessage, json{{output_message::kArchive, as_archive}}, [pending, as_archive](WebKitUserMessage* reply, const json& answer) {
    if (auto error = error_of(answer)) return pending->answer(error);
    auto id = answer.find(output_message::kId);
    GUnixFDList* fds = reply ? webkit_user_message_get_fd_list(reply) : nullptr;
    // The range is checked at 64 bits before narrowing: 4294967296 would otherwise become id 0.
    const bool id_ok = id != answer.end() && id->is_number_unsigned() && id->get<std::uint64_t>() >= 1 &&
                       id->get<std::uint64_t>() <= 0xffffffffu;
    // The list hands out a duplicate of its descriptor, so this one is ours to close.
    const int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
    if (!id_ok || fd < 0) {
      if (fd >= 0) ::close(fd);
      // The program did open something under this id, but the page will never learn of it, so it
      // is given up here.
      if (id_ok) tell_abandoned(static_cast<std::uint32_t>(id->get<std::uint64_t>()));
      g_printerr("output: the program's answer holds no output\n");
      return pending->answer(std::string(kOutputSaveFailed));
    }
    const auto number = static_cast<std::uint32_t>(id->get<std::uint64_t>());
    auto output = std::make_shared<OpenOutput>(fd);
    // The document that asked is gone: the id must not enter the new document's table, and
    // `output` closes the descriptor on return.
    if (pending->generation != document_generation()) return tell_abandoned(number);
    if (as_archive) output->zip.emplace(output->sink);
    // Stored before the answer, since the callback may use the id at once.
    outputs.put(number, std::move(output));
    pending->answer(std::nullopt, double(number));
  });
}

// Finishes an archive's directory after every write asked for before it;
// `commit` then has the main program move it onto that path.
void finish_archive(const Reply& r, std::uint32_t id, std::optional<std::string> commit) {
  const auto* found = outputs.find(id);
  if (!found) return r.refuse();
  auto output = *found;
  // Once committing, the page can write nothing more into it.
  if (commit) outputs.release(id);
  auto pending = std::make_shared<PendingCall>(r.context, r.done);
  // Taken on the main thread, at the moment of the call, so the finish queues behind writes
  // already asked for and ahead of later ones.
  const auto ticket = output->take_ticket();
  auto ok = std::make_shared<bool>(false);
  run_then(
      [output, ticket, ok] {
        OutputTurn turn(*output, ticket);
        if (output->failed) return;
        // A plain output has no directory to write and counts as finished.
        auto finished = output->zip ? output->zip->finish() : Result<void>{};
        if (finished) {
          *ok = true;
        } else {
          output->failed = true;
          g_printerr("output: %s\n", finished.error().detail.c_str());
        }
      },
      [pending, ok, id, commit] {
        // After a failed commit the page no longer has the id, so the abandon is sent for it;
        // after a failed finish the id is still in the table and the page can abandon it itself.
        if (!*ok) {
          if (commit) tell_abandoned(id);
          return pending->answer(std::string(kOutputSaveFailed));
        }
        if (!commit) return pending->answer(std::nullopt);
        send_to_program(kOutputCommitMessage, json{{output_message::kId, id}, {output_message::kPath, *commit}},
                        [pending, id](WebKitUserMessage*, const json& answer) {
                          auto error = error_of(answer);
                          // The id left the page's table with the commit: a refused commit
                          // (a path the dialog did not answer) leaves nothing behind either.
                          if (error) tell_abandoned(id);
                          pending->answer(error);
                        });
      });
}

void output_commit(const Reply& r, engine::OutputCommitArgs a) { finish_archive(r, a.output, std::move(a.path)); }
void output_finish_archive(const Reply& r, engine::OutputArgs a) { finish_archive(r, a.output, std::nullopt); }

// An id already committed or abandoned has left the table, so no message goes out and a commit
// under way is not disturbed.
void output_abandon(engine::OutputArgs a) {
  // Jobs still running write into the removed file and then let it go.
  if (outputs.release(a.output)) tell_abandoned(a.output);
}

}  // namespace

std::shared_ptr<OpenOutput> find_output(std::uint32_t id) {
  const auto* found = outputs.find(id);
  return found ? *found : nullptr;
}

void outputs_new_document(WebKitWebPage* page) {
  // The main program removes the temporary files when the load starts.
  outputs.clear();
  // The weak pointer nulls `current_page` when the page is destroyed, and send_to_program then
  // reports that there is no page. The old registration goes first: it targets the same variable,
  // and the old page's end would wipe the new one.
  if (page != current_page) {
    if (current_page) g_object_remove_weak_pointer(G_OBJECT(current_page), reinterpret_cast<gpointer*>(&current_page));
    current_page = page;
    if (page) g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&current_page));
  }
}

// Each row ties a described function to its argument reader and handler; finishing and abandoning
// share a reader because both take just an output id.
void register_output_functions(FunctionTable& table) {
  table.push_back(exposed<engine::spec::OutputOpenFunction, engine::read_output_open, output_open>());
  table.push_back(exposed<engine::spec::OutputCommitFunction, engine::read_output_commit, output_commit>());
  table.push_back(exposed<engine::spec::OutputFinishArchiveFunction, engine::read_output, output_finish_archive>());
  table.push_back(exposed<engine::spec::OutputAbandonFunction, engine::read_output, output_abandon>());
}

}  // namespace rtv::webext
