#pragma once
// Outputs the main program opened for the page: the extension holds the
// descriptor of a temporary file staged in the program's own folder and
// writes into it on worker threads; when the page commits, the main program
// checks the path the save dialog answered, syncs the file and moves it over
// that target; when the page abandons it (or the page goes away) the main
// program removes it. The messages to the main program are in
// protocol/output_protocol.hpp.
//
//   outputOpen({archive}, done(error, id))   archive: a ZIP is written into it
//   outputCommit({output, path}, done(error))  finishes an archive, then the move onto `path`
//   outputFinishArchive({output}, done(error)) writes an archive's directory
//   outputAbandon({output})                    nothing stays on disk; an unknown id changes nothing
#include <webkit2/webkit-web-extension.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "encode/byte_sink.hpp"
#include "encode/zip_writer.hpp"
#include "webext_functions.hpp"

namespace rtv::webext {

// An output the main program opened for the page, under the id it chose.
struct OpenOutput {
  explicit OpenOutput(int descriptor) : sink(descriptor), fd(descriptor) {}
  ~OpenOutput();
  OpenOutput(const OpenOutput&) = delete;
  OpenOutput& operator=(const OpenOutput&) = delete;

  std::mutex mutex;                      // one job writes at a time
  media::FdSink sink;                    // the temporary file (descriptor owned by OpenOutput)
  std::optional<media::ZipWriter> zip;   // present when the page opened it as an archive
  bool failed = false;                   // a write failed: the output can only be abandoned

  const int fd;
  bool single_written = false;  // a single file holds its whole result already

  // Writes happen in the order the page asked for them: each call takes a
  // ticket on the main thread; its job waits for that turn (OutputTurn).
  std::uint64_t take_ticket() { return next_ticket_++; }

 private:
  friend class OutputTurn;
  std::uint64_t next_ticket_ = 0;  // main thread only
  std::uint64_t serving_ = 0;      // under `mutex`
  std::condition_variable turn_;
};

// On a worker: waits until every write asked for before `ticket` is done,
// then holds the output's mutex until it goes out of scope.
class OutputTurn {
 public:
  OutputTurn(OpenOutput& output, std::uint64_t ticket);
  ~OutputTurn();
  OutputTurn(const OutputTurn&) = delete;
  OutputTurn& operator=(const OutputTurn&) = delete;

 private:
  OpenOutput& output_;
  std::unique_lock<std::mutex> lock_;
};

// The output the page opened under `id`; null when unknown, committed or abandoned.
std::shared_ptr<OpenOutput> find_output(std::uint32_t id);
void register_output_functions(FunctionTable& table);

// A new document in `page`: the old one's outputs are let go (the main
// program removes their temporary files).
void outputs_new_document(WebKitWebPage* page);

}  // namespace rtv::webext
