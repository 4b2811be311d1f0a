// Messages about outputs from the web process: outputs are staged, only a
// path the save dialog answered is committed to; anything malformed is
// refused with nothing touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fake_host.hpp"
#include "origin.hpp"
#include "output_messages.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using rtv::OutputRequest;

namespace {

struct OutputMessages : ::testing::Test {
  fs::path root, out, chosen;
  std::unique_ptr<rtv::FileScope> scope;

  void SetUp() override {
    char tmpl[] = "/tmp/rtv-outmsg-XXXXXX";
    root = mkdtemp(tmpl);
    out = root / "out";
    fs::create_directories(out);
    const fs::path local = root / "data/rev.app";
    fs::create_directories(local);
    scope = std::make_unique<rtv::FileScope>(rtv::AppDirectories{root / "config", local, local, root / "cache", root / "log"});
    chosen = out / "05-03-24 (lote de archivos).zip";
    ASSERT_TRUE(scope->allow_file(chosen));
  }
  void TearDown() override { fs::remove_all(root); }
  std::size_t files_in_out() const { return std::distance(fs::directory_iterator(out), fs::directory_iterator()); }
};

}  // namespace

TEST_F(OutputMessages, ParsingAndTheScope) {
  struct Case {
    const char* name;
    std::string_view message;
    std::string params;
    bool accepted;
    OutputRequest::Kind kind = OutputRequest::Kind::open;
  };
  const std::string chosen_text = chosen.string();
  const Case cases[] = {
      {"open staged as an archive", rtv::kOutputOpenMessage, json{{"archive", true}}.dump(), true},
      {"open naming the chosen file", rtv::kOutputOpenMessage,
       json{{"path", chosen_text}, {"archive", true}}.dump(), false},
      {"open naming no path yet", rtv::kOutputOpenMessage, json{{"path", nullptr}, {"archive", true}}.dump(), false},
      {"open without archive flag", rtv::kOutputOpenMessage, json::object().dump(), false},
      {"open with broken JSON", rtv::kOutputOpenMessage, "{\"archive\":", false},
      {"open with an array", rtv::kOutputOpenMessage, "[]", false},
      {"commit to the chosen file", rtv::kOutputCommitMessage, json{{"id", 3}, {"path", chosen_text}}.dump(), true,
       OutputRequest::Kind::commit},
      {"commit through a parent step", rtv::kOutputCommitMessage,
       json{{"id", 3}, {"path", (out / "x" / ".." / chosen.filename()).string()}}.dump(), true,
       OutputRequest::Kind::commit},
      {"commit without a path", rtv::kOutputCommitMessage, json{{"id", 3}}.dump(), false},
      {"commit to a sibling", rtv::kOutputCommitMessage, json{{"id", 3}, {"path", (out / "x.zip").string()}}.dump(),
       false},
      {"commit to the chosen name without its folder", rtv::kOutputCommitMessage,
       json{{"id", 3}, {"path", chosen.filename().string()}}.dump(), false},
      {"commit with a NUL byte in the path", rtv::kOutputCommitMessage,
       json{{"id", 3}, {"path", chosen_text + std::string(1, '\0') + "x"}}.dump(), false},
      {"commit with a number as path", rtv::kOutputCommitMessage, json{{"id", 3}, {"path", 7}}.dump(), false},
      {"commit id zero", rtv::kOutputCommitMessage, json{{"id", 0}, {"path", chosen_text}}.dump(), false},
      {"commit negative id", rtv::kOutputCommitMessage, json{{"id", -1}, {"path", chosen_text}}.dump(), false},
      {"commit id as text", rtv::kOutputCommitMessage, json{{"id", "3"}, {"path", chosen_text}}.dump(), false},
      {"abandon by id", rtv::kOutputAbandonMessage, json{{"id", 9}}.dump(), true, OutputRequest::Kind::abandon},
      {"unknown message", "rtv-output-delete", json{{"id", 9}}.dump(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = rtv::parse_output_request(c.message, c.params, *scope);
    ASSERT_EQ(parsed.has_value(), c.accepted) << (parsed ? "" : parsed.error().detail);
    if (c.accepted) EXPECT_EQ(parsed->kind, c.kind);
  }
}

TEST_F(OutputMessages, OpenCommitAndAbandonThroughTheService) {
  rtv::OutputService service(*scope);
  std::ofstream(chosen) << "OLD";
  const auto open = json{{"archive", true}}.dump();
  auto commit = [&](std::uint64_t id) { return service.handle(rtv::kOutputCommitMessage, json{{"id", id}, {"path", chosen.string()}}.dump()); };

  // Refused: a failure answer with the save-failure text, no descriptor, nothing on disk.
  auto refused = service.handle(rtv::kOutputOpenMessage, json{{"path", (out / "b.zip").string()}, {"archive", true}}.dump());
  EXPECT_EQ(refused.fd, -1);
  EXPECT_EQ(json::parse(refused.params).at("error"), "No se pudo guardar el resultado.");
  EXPECT_EQ(files_in_out(), 1u);

  // Abandoned: the old bytes stay, the temporary file goes.
  auto first = service.handle(rtv::kOutputOpenMessage, open);
  ASSERT_GE(first.fd, 0);
  const auto first_id = json::parse(first.params).at("id").get<std::uint64_t>();
  ASSERT_EQ(::write(first.fd, "NEW", 3), 3);
  EXPECT_EQ(service.open_count(), 1u);
  service.handle(rtv::kOutputAbandonMessage, json{{"id", first_id}}.dump());
  EXPECT_EQ(service.open_count(), 0u);
  // Gone once abandoned: a commit of it fails.
  EXPECT_TRUE(json::parse(commit(first_id).params).contains("error"));
  EXPECT_EQ(files_in_out(), 1u);

  // Committed: the target holds the new bytes.
  auto second = service.handle(rtv::kOutputOpenMessage, open);
  ASSERT_GE(second.fd, 0);
  ASSERT_EQ(::write(second.fd, "NEW", 3), 3);
  auto done = commit(json::parse(second.params).at("id").get<std::uint64_t>());
  EXPECT_EQ(done.params, "{}");
  std::ifstream f(chosen);
  std::string text;
  f >> text;
  EXPECT_EQ(text, "NEW");
  EXPECT_EQ(files_in_out(), 1u);

  // The web process died with an output open.
  auto third = service.handle(rtv::kOutputOpenMessage, open);
  ASSERT_GE(third.fd, 0);
  service.abandon_all();
  EXPECT_EQ(service.open_count(), 0u);
  EXPECT_EQ(files_in_out(), 1u);
}

// Made before the dialog answers: staged in the local data directory, moved
// onto the chosen path at the commit; a refused or abandoned one leaves nothing.
TEST_F(OutputMessages, StagedOutputsMoveOntoTheChosenPath) {
  rtv::OutputService service(*scope);
  const fs::path local = scope->directories().local_data;
  auto files_in = [](const fs::path& d) { return std::distance(fs::directory_iterator(d), fs::directory_iterator()); };
  std::ofstream(chosen) << "OLD";
  const auto staged = json{{"archive", false}}.dump();
  struct Case {
    const char* name;
    std::string commit_path;  // empty: abandoned instead
    std::string expected;     // the chosen file afterwards
  };
  const Case cases[] = {
      {"abandoned (dialog cancelled)", "", "OLD"},
      {"committed to a path outside the scope", (out / "other.zip").string(), "OLD"},
      {"committed to the chosen file", chosen.string(), "NEW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = service.handle(rtv::kOutputOpenMessage, staged);
    ASSERT_GE(opened.fd, 0) << opened.params;
    const auto id = json::parse(opened.params).at("id").get<std::uint64_t>();
    ASSERT_EQ(::write(opened.fd, "NEW", 3), 3);
    EXPECT_EQ(files_in(local), 1);
    EXPECT_EQ(files_in_out(), 1u);
    if (c.commit_path.empty()) {
      service.handle(rtv::kOutputAbandonMessage, json{{"id", id}}.dump());
    } else {
      auto done = service.handle(rtv::kOutputCommitMessage, json{{"id", id}, {"path", c.commit_path}}.dump());
      EXPECT_EQ(json::parse(done.params).contains("error"), c.expected == "OLD");
      // The page abandons what it could not commit.
      service.handle(rtv::kOutputAbandonMessage, json{{"id", id}}.dump());
    }
    EXPECT_EQ(files_in(local), 0);
    EXPECT_EQ(files_in_out(), 1u);
    std::ifstream f(chosen);
    std::string text;
    f >> text;
    EXPECT_EQ(text, c.expected);
  }
}

// Answers quote what went wrong, and a message's name or a linked file's name
// need not be UTF-8: the answer is still JSON (the main program once aborted
// while writing it).
TEST_F(OutputMessages, AnswersStayJsonWhateverBytesTheyQuote) {
  rtv::OutputService service(*scope);
  const std::string bad_name = std::string(rtv::kOutputCommitMessage) + "\xff\xfe";
  const auto unknown = service.handle(bad_name, json{{"id", 1}}.dump());
  const json reply = json::parse(unknown.params, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << unknown.params;
  EXPECT_EQ(reply.at("error"), "No se pudo guardar el resultado.");
  EXPECT_EQ(unknown.fd, -1);

  // The answered file is a link into a folder, named in bytes that are not UTF-8, that no longer exists.
  const fs::path link = out / "enlace.zip";
  fs::create_symlink(out / "gone-\xff" / "x.zip", link);
  ASSERT_TRUE(scope->allow_file(link));
  const auto opened = service.handle(rtv::kOutputOpenMessage, json{{"path", link.string()}, {"archive", true}}.dump());
  const json failed = json::parse(opened.params, nullptr, false);
  ASSERT_TRUE(failed.is_object()) << opened.params;
  EXPECT_TRUE(failed.contains("error"));
  EXPECT_EQ(opened.fd, -1);
}

// What a backend hands over as it arrived: only our page is answered, open
// answers at once, and a commit (which syncs the file) answers later, from
// the pool through the main thread, with the file in place.
TEST_F(OutputMessages, ReceivedMessagesAreJudgedAndCommitsLeaveTheMainThread) {
  rtv::OutputService service(*scope);
  rtv::TaskPool blocking(1);
  FakeHost host;
  const std::string page = std::string(rtv::kOrigin) + "/index.html";
  std::vector<std::string> replies;
  auto reply = [&](const rtv::OutputService::Answer& a) { replies.push_back(a.params); };
  const auto staged = json{{"archive", false}}.dump();

  EXPECT_FALSE(service.receive(page, "rtv-something-else", staged, blocking, host, reply));
  ASSERT_TRUE(service.receive("https://example.org/", std::string(rtv::kOutputOpenMessage), staged, blocking, host, reply));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(json::parse(replies[0]).contains("error"));
  EXPECT_EQ(service.open_count(), 0u);

  int fd = -1;
  ASSERT_TRUE(service.receive(page, std::string(rtv::kOutputOpenMessage), staged, blocking, host,
                              [&](const rtv::OutputService::Answer& a) {
                                replies.push_back(a.params);
                                fd = ::dup(a.fd);
                              }));
  ASSERT_EQ(replies.size(), 2u);
  ASSERT_GE(fd, 0) << replies[1];
  ASSERT_EQ(::write(fd, "NEW", 3), 3);
  ::close(fd);
  const auto id = json::parse(replies[1]).at("id").get<std::uint64_t>();

  bool committed = false;
  ASSERT_TRUE(service.receive(page, std::string(rtv::kOutputCommitMessage), json{{"id", id}, {"path", chosen.string()}}.dump(),
                              blocking, host, [&](const rtv::OutputService::Answer& a) {
                                replies.push_back(a.params);
                                committed = true;
                              }));
  EXPECT_FALSE(committed);  // not answered on the caller's thread
  host.pump(committed);
  ASSERT_TRUE(committed);
  EXPECT_EQ(replies.back(), "{}");
  std::ifstream f(chosen);
  std::string text;
  f >> text;
  EXPECT_EQ(text, "NEW");
}
