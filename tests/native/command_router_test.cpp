/*
 * Sends whole requests to the command router and checks the answers together with what is left on
 * disk. The fixture gives a test its own temporary tree, a file scope built on it, a fake host
 * that supplies dialog and drop answers, and two task pools; send() pumps the host until the
 * answer arrives, so calls read as if they were synchronous. Order matters in many tests: a path
 * outside the local folder becomes writable after the save dialog has answered it, and dropped or
 * opened files are listed a single time. Two tests leave the router out and call atomic writing
 * and drop packing directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "command_router.hpp"
#include "file_io.hpp"
#include "fake_host.hpp"
#include "ordinary_user.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {


// Members are destroyed in reverse order, so router stays last: it goes before the pools, the host
// and the scope that were passed to its constructor.
struct RouterFixture : ::testing::Test {
  fs::path root, local;
  std::unique_ptr<rtv::FileScope> scope;
  FakeHost host;
  rtv::TaskPool workers{2}, blocking{1};
  std::unique_ptr<rtv::CommandRouter> router;

  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so this has to be a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/rtv-router-XXXXXX";
    root = mkdtemp(tmpl);
    local = root / "local";
    fs::create_directories(local);
    fs::create_directories(root / "out");
    // Both directories set here are local. The out folder lies beside it, so a write there depends
    // on a grant from the dialog.
    scope = std::make_unique<rtv::FileScope>(rtv::AppDirectories{{}, local, local, {}, {}});
    router = std::make_unique<rtv::CommandRouter>(*scope, host, workers, blocking);
  }
  void TearDown() override { fs::remove_all(root); }

  // Arguments travel as JSON text in the body, with no headers.
  rtv::ChannelAnswer call(const std::string& op, json args) {
    return send({op, {}, args.dump()});
  }
  // Here the body is the file's raw bytes, so the path and the options move to headers. Without
  // options the header is left out altogether, which the router must tell apart from a malformed
  // one.
  rtv::ChannelAnswer write(const std::string& path_header, const std::string& bytes,
                           std::optional<std::string> options = std::nullopt) {
    rtv::ChannelRequest r{"write_file", {{"path", path_header}}, bytes};
    if (options) r.headers["options"] = *options;
    return send(std::move(r));
  }
  rtv::ChannelAnswer send(rtv::ChannelRequest request) {
    bool done = false;
    rtv::ChannelAnswer answer;
    // The callback fills locals of this frame by reference. pump() gets the same done flag, so the
    // answer is in place before it is returned; the check after it reports a request that was not
    // answered.
    router->handle(std::move(request), [&](rtv::ChannelAnswer a) {
      answer = std::move(a);
      done = true;
    });
    host.pump(done);
    EXPECT_TRUE(done);
    return answer;
  }
};

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string, so
// compare with non-empty contents when existence matters.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST_F(RouterFixture, SaveCommandAddsTheChosenFileToTheScope) {
  auto target = (root / "out" / "05-03-2024.png").string();
  EXPECT_EQ(write(target, "x").status, 403) << "not writable before the dialog";

  host.dialog_answer = target;
  auto a = call("choose_output_path", {{"filename", "05-03-2024.png"}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(json::parse(a.body), target);
  ASSERT_EQ(host.dialogs.size(), 1u);
  // The suggested name reaches the dialog unchanged, and the filter label follows its extension:
  // .png gives PNG.
  EXPECT_EQ(host.dialogs[0].suggested_name, "05-03-2024.png");
  EXPECT_EQ(host.dialogs[0].filter_label, "PNG");

  EXPECT_EQ(write(target, "first").status, 200);
  EXPECT_EQ(write(target, "second").status, 200) << "a second write in the same run";
  EXPECT_EQ(slurp(target), "second");
  // The grant covers the one chosen file and not its folder, so a neighbour stays refused.
  EXPECT_EQ(write((root / "out" / "sibling.png").string(), "x").status, 403);
  EXPECT_FALSE(fs::exists(root / "out" / "sibling.png"));
  // The same grant also opens the file for reading.
  auto read = call("read_file", {{"path", target}});
  EXPECT_EQ(read.content_type, "application/octet-stream");
  EXPECT_EQ(read.body, "second");
}

// A request with the header piece set to more and a path starts a staged file and answers its id.
// Further pieces send that id instead of the path. A request with path and staged but no piece
// header carries the final bytes and commits. Here "ab", "cd" and "ef" end up as "abcdef" in a
// target that held "old".
TEST_F(RouterFixture, AFileSentInPiecesIsWrittenWholeOrNotAtAll) {
  auto target = (root / "out" / "lote.pdf").string();
  std::ofstream(target) << "old";
  host.dialog_answer = target;
  ASSERT_EQ(call("choose_output_path", {{"filename", "lote.pdf"}}).status, 200);
  // The first piece names the target; the others the file it started.
  auto piece = [&](const std::string& bytes, std::optional<std::string> staged, std::string kind = "more",
                   std::string path = {}) {
    rtv::ChannelRequest r{"write_file", {{"piece", kind}}, bytes};
    if (staged) r.headers["staged"] = *staged;
    if (!staged && kind == "more") r.headers["path"] = path.empty() ? target : path;
    return send(std::move(r));
  };
  // Staged files are named with a dot, the target's name and another dot, then more. The target
  // itself, lote.pdf, has no leading dot and is not counted.
  auto staged_beside = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(root / "out")) n += e.path().filename().string().starts_with(".lote.pdf.");
    return n;
  };
  // The missing piece header is what marks this request as the last one.
  auto last = [&](const std::string& path, const std::string& bytes, const std::string& staged) {
    return send({"write_file", {{"path", path}, {"staged", staged}}, bytes});
  };
  // The id is a JSON string; get<std::string>() would throw on a number.
  auto staged_id = [](const rtv::ChannelAnswer& a) { return json::parse(a.body).at("staged").get<std::string>(); };

  // Pieces in order, then the last one: the target changes once, whole.
  auto first = piece("ab", std::nullopt);
  ASSERT_EQ(first.status, 200) << first.body;
  const auto id = staged_id(first);
  ASSERT_EQ(piece("cd", id).status, 200);
  EXPECT_EQ(slurp(target), "old") << "untouched until the last piece";
  EXPECT_EQ(staged_beside(), 1u) << "written beside the target, as a whole file is";
  ASSERT_EQ(last(target, "ef", id).status, 200);
  EXPECT_EQ(slurp(target), "abcdef");
  EXPECT_EQ(staged_beside(), 0u);
  EXPECT_EQ(piece("gh", id).status, 400) << "a committed file takes no more pieces";

  // A path the dialog never answered: refused at the first piece, and at the last one (the pieces let go).
  const auto other = (root / "out" / "otro.pdf").string();
  EXPECT_EQ(piece("xy", std::nullopt, "more", other).status, 403);
  // Staged for the granted target. Naming another path at the end must not carry these bytes
  // there.
  const auto refused = staged_id(piece("xy", std::nullopt));
  EXPECT_EQ(last(other, "z", refused).status, 403);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(staged_beside(), 0u);

  // Dropped: gone; malformed or unknown ids are refused.
  const auto dropped = staged_id(piece("xy", std::nullopt));
  EXPECT_EQ(piece("", dropped, "drop").status, 200);
  EXPECT_EQ(staged_beside(), 0u);
  EXPECT_EQ(last(target, "z", dropped).status, 400);
  EXPECT_EQ(slurp(target), "abcdef");
  // Spellings a lenient number reader might take for an id: a sign, a leading zero, trailing text,
  // and a value too large for 64 bits. The empty one still sends a staged header, so it does not
  // count as a first piece.
  for (const std::string bad : {"0", "-1", "+1", "01", "1x", "", "99999999999999999999999"}) {
    EXPECT_EQ(piece("x", bad).status, 400) << bad;
  }
  // For this kind piece() adds neither a path nor an id, so the request has the piece header
  // alone.
  EXPECT_EQ(piece("x", std::nullopt, "all").status, 400);

  // A page cannot pile up unfinished files; those it left go with it.
  for (std::size_t i = 0; i < rtv::kMaxFilesInPieces; ++i) ASSERT_EQ(piece("x", std::nullopt).status, 200);
  // One too many is refused and the older ones stay, as the unchanged count on the next line
  // shows.
  EXPECT_EQ(piece("x", std::nullopt).status, 400);
  EXPECT_EQ(staged_beside(), rtv::kMaxFilesInPieces);
  router->abandon_pieces();
  EXPECT_EQ(staged_beside(), 0u);
  EXPECT_EQ(slurp(target), "abcdef");
}

// A grant given through a symbolic link holds for the file the link led to when the dialog
// answered.
TEST_F(RouterFixture, SaveOntoAnAnsweredLinkWritesItsTarget) {
  auto real = root / "out" / "real.png";
  auto link = root / "out" / "link.png";
  std::ofstream(real) << "old";
  fs::create_symlink("real.png", link);
  host.dialog_answer = link.string();
  ASSERT_EQ(call("choose_output_path", {{"filename", "link.png"}}).status, 200);
  EXPECT_EQ(write(link.string(), "new").status, 200);
  // Renaming a temporary file onto the link's own path would have replaced the link with a regular
  // file. It has to survive, with the new bytes in real.png.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), "new");

  // The link turned towards another file after the dialog: refused.
  std::ofstream(root / "other.txt") << "keep";
  fs::remove(link);
  fs::create_symlink(root / "other.txt", link);
  // The path is the same one that was granted, so the refusal must come from where the link leads
  // at the time of the write.
  EXPECT_EQ(write(link.string(), "x").status, 403);
  EXPECT_EQ(slurp(root / "other.txt"), "keep");
}

// A name typed without the output's extension gets it, as the page then says;
// a completed name that exists is replaced only when the person agrees.
TEST_F(RouterFixture, SaveCommandAddsTheExtensionATypedNameLacks) {
  struct Case {
    const char* typed;
    const char* filename;  // the suggested name, whose extension is the output's
    // nullptr when the typed name already has a fitting extension and is kept as it is.
    const char* chosen;
    bool exists;           // the completed name exists already
    bool replace;          // the answer to "replace it?"
    const char* expected;  // the answer to the page, or nullptr for a cancel
  };
  // The extension is appended, not swapped: "flor.taller" becomes "flor.taller.jpg", and ".oculto"
  // counts as a name without one. A typed name may use capitals or the jpeg spelling, so
  // "foto.JPG" and "foto.jpeg" stay as typed.
  const Case cases[] = {
      {"flor taller", "11-04-21.jpg", "flor taller.jpg", false, true, "flor taller.jpg"},
      {"flor.taller", "11-04-21.jpg", "flor.taller.jpg", false, true, "flor.taller.jpg"},
      {".oculto", "11-04-21.png", ".oculto.png", false, true, ".oculto.png"},
      {"foto.JPG", "11-04-21.jpg", nullptr, false, true, "foto.JPG"},
      {"foto.jpeg", "11-04-21.jpg", nullptr, false, true, "foto.jpeg"},
      {"lote", "05-03-24 (lote de archivos).zip", "lote.zip", false, true, "lote.zip"},
      {"todo", "05-03-24 (lote de archivos).pdf", "todo.pdf", false, true, "todo.pdf"},
      {"existe", "11-04-21.png", "existe.png", true, true, "existe.png"},
      {"no tocar", "11-04-21.png", "no tocar.png", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto dir = root / "typed";
    // An empty folder for each row, so a file written by an earlier row cannot set off the replace
    // question.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A row with exists set must give chosen too, since a path cannot be built from a null
    // pointer.
    if (c.exists) std::ofstream(dir / c.chosen) << "OLD";
    host.replace_questions.clear();
    host.replace_answer = c.replace;
    host.dialog_answer = (dir / c.typed).string();
    auto a = call("choose_output_path", {{"filename", c.filename}});
    EXPECT_EQ(a.status, 200);
    if (!c.expected) {
      // Declining the replacement looks like a cancelled dialog to the page: status 200 with a
      // JSON null, not an error.
      EXPECT_EQ(a.body, "null");
    } else {
      EXPECT_EQ(json::parse(a.body), (dir / c.expected).string());
      EXPECT_EQ(write((dir / c.expected).string(), "NEW").status, 200);
      EXPECT_EQ(slurp(dir / c.expected), "NEW");
    }
    // The question carries the bare file name and comes up when the completed name is already
    // taken, at most once per save.
    EXPECT_EQ(host.replace_questions, c.exists ? std::vector<std::string>{c.chosen} : std::vector<std::string>{});
    if (c.exists && !c.replace) EXPECT_EQ(slurp(dir / c.chosen), "OLD");
    // Rows without chosen are left out because there the typed name is itself the granted one.
    if (c.chosen) EXPECT_EQ(write((dir / c.typed).string(), "x").status, 403) << "the name as typed is not granted";
  }
}

TEST_F(RouterFixture, SaveCommandRefusals) {
  struct Case {
    json args;
    const char* text;
  };
  // The suggested name is held to a stricter rule than a typed one: "x.PNG" and "x.jpeg" are
  // refused here, although a person may type such endings. A trailing dot leaves an empty
  // extension, which is refused as well.
  const Case cases[] = {
      {{{"filename", "x.PNG"}}, "Formato de salida no admitido"},
      {{{"filename", "x.jpeg"}}, "Formato de salida no admitido"},
      {{{"filename", "x."}}, "Formato de salida no admitido"},
  };
  for (const auto& c : cases) {
    auto a = call("choose_output_path", c.args);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, c.text);
  }
  auto missing = call("choose_output_path", json::object());
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "invalid args `filename` for command `choose_output_path`: missing or not a string");
  EXPECT_TRUE(host.dialogs.empty()) << "no dialog for a refused name";

  host.dialog_answer = std::nullopt;  // cancelled
  auto cancelled = call("choose_output_path", {{"filename", "a.zip"}});
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, "null");
}

// With this baseDir a relative path resolves under local, and logo.png there can be written, read
// and removed without any dialog.
TEST_F(RouterFixture, LogoFileOperationsUnderTheLocalDataDirectory) {
  auto opts = json{{"baseDir", 15}};
  EXPECT_EQ(call("exists", {{"path", "logo.png"}, {"options", opts}}).body, "false");
  EXPECT_EQ(write("logo.png", "PNGDATA", R"({"baseDir":15})").status, 200);
  EXPECT_EQ(slurp(local / "logo.png"), "PNGDATA");
  EXPECT_EQ(call("exists", {{"path", "logo.png"}, {"options", opts}}).body, "true");
  EXPECT_EQ(call("read_file", {{"path", "logo.png"}, {"options", opts}}).body, "PNGDATA");
  EXPECT_EQ(call("remove", {{"path", "logo.png"}, {"options", opts}}).status, 200);
  EXPECT_FALSE(fs::exists(local / "logo.png"));

  struct Refused {
    const char* name;
    std::string path;
    std::optional<std::string> options;
    int status;
    std::string text;
  };
  // The refusal text shows the path after resolving and decoding, which is why "..%2Flogo.png" is
  // reported with "../logo.png" at its end.
  const std::string forbidden = "forbidden path: " + local.string() + "/";
  // 403 means the path was resolved but is not allowed; 400 means it could not be turned into a
  // usable path. Percent codes are decoded before the check, so an encoded slash or NUL is judged
  // as the character it stands for. Options that do not parse count as absent, hence the same text
  // in both rows.
  const Refused refused[] = {
      {"other name", "zozez.png", R"({"baseDir":15})", 403, forbidden + "zozez.png"},
      {"subfolder", "sub/logo.png", R"({"baseDir":15})", 403, forbidden + "sub/logo.png"},
      {"encoded separator climbs out", "..%2Flogo.png", R"({"baseDir":15})", 403, forbidden + "../logo.png"},
      {"no options means no base", "logo.png", std::nullopt, 400, "path is not absolute: logo.png"},
      {"malformed options", "logo.png", "{baseDir", 400, "path is not absolute: logo.png"},
      {"encoded NUL", "logo.png%00", R"({"baseDir":15})", 400, "path contains a NUL byte"},
  };
  for (const auto& r : refused) {
    auto a = write(r.path, "x", r.options);
    EXPECT_EQ(a.status, r.status) << r.name;
    EXPECT_EQ(a.body, r.text) << r.name;
  }
  // Where "..%2Flogo.png" would have landed, one level above local.
  EXPECT_FALSE(fs::exists(root / "logo.png"));
  EXPECT_FALSE(fs::exists(local / "zozez.png"));
}

TEST_F(RouterFixture, RefusedOperationsTouchNothing) {
  std::ofstream(root / "keep.txt") << "keep";
  // The file exists and lies in the test's own tree, but nothing granted it.
  EXPECT_EQ(call("remove", {{"path", (root / "keep.txt").string()}}).status, 403);
  EXPECT_EQ(call("read_file", {{"path", "/etc/passwd"}}).status, 403);
  // Even asking is refused outside the scope; an answer of true or false would tell the page about
  // the file.
  EXPECT_EQ(call("exists", {{"path", "/etc/passwd"}}).status, 403);
  EXPECT_TRUE(fs::exists(root / "keep.txt"));
  auto unknown = call("set_title", {{"title", "x"}});
  EXPECT_EQ(unknown.status, 403);
  // An unsupported operation is refused even for a path inside the local folder, with the same
  // status as the unknown one above.
  EXPECT_EQ(call("mkdir", {{"path", (local / "x").string()}}).status, 403);
}

TEST_F(RouterFixture, OpenUrlScope) {
  EXPECT_EQ(call("open_url", {{"url", "https://example.org/"}}).status, 200);
  // Other schemes are turned down, and the answer repeats the address in full.
  for (const char* url : {"ftp://example.org/a", "file:///etc/passwd"}) {
    auto a = call("open_url", {{"url", url}});
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, std::string("Not allowed to open url ") + url);
  }
  // The refused addresses never reached the host.
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://example.org/"});
}

TEST_F(RouterFixture, DroppedFilesAreHandedOutOnceAndStayUnreadable) {
  auto photo = root / "out" / "foto.jpg";
  std::ofstream(photo, std::ios::binary) << "JPEGBYTES";
  host.drop = {{photo.string(), "image/jpeg"}};
  auto a = call("take_dropped_files", json::object());
  ASSERT_EQ(a.status, 200);
  // The body starts with the length of the JSON list in four bytes, lowest first, followed by the
  // list and then the file's bytes. Two of the four are enough for a list this short: a length of
  // 300 would arrive as 44 and 1, and 44 + 1 × 256 = 300.
  uint32_t n = static_cast<unsigned char>(a.body[0]) | static_cast<unsigned char>(a.body[1]) << 8;
  auto meta = json::parse(a.body.substr(4, n));
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta[0]["name"], "foto.jpg");
  EXPECT_EQ(meta[0]["type"], "image/jpeg");
  EXPECT_EQ(a.body.substr(4 + n), "JPEGBYTES");

  auto again = call("take_dropped_files", json::object());
  // A second take still has the four length bytes and a valid empty list, with no file bytes after
  // it.
  EXPECT_EQ(again.body.substr(4), "[]");
  EXPECT_EQ(call("read_file", {{"path", photo.string()}}).status, 403) << "a dropped path is not readable";
}

TEST(AtomicWrite, FailureKeepsTheOldFileAndLeavesNoPartialFile) {
  char tmpl[] = "/tmp/rtv-write-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  auto target = dir / "out.png";
  rtv::FileScope scope({});
  // Granted up front, while none of the three exists, so the failures below come from the file
  // system and not from the scope. The empty scope has no directories of its own.
  for (const auto& p : {target, dir / "taken.png", dir / "plain.txt" / "out.png"}) ASSERT_TRUE(scope.allow_file(p));
  ASSERT_TRUE(rtv::write_file_atomic(scope, target, "old"));
  EXPECT_EQ(slurp(target), "old");
  ASSERT_TRUE(rtv::write_file_atomic(scope, target, "new contents"));
  EXPECT_EQ(slurp(target), "new contents");

  // A target that cannot be replaced (a directory) fails without leftovers.
  fs::create_directory(dir / "taken.png");
  // A rename cannot put a regular file in place of a directory, so this has to fail and clear up
  // after itself.
  EXPECT_FALSE(rtv::write_file_atomic(scope, dir / "taken.png", "x"));
  // Neither the folder nor the file takes the write.
  chmod(dir.c_str(), 0555);
  chmod(target.c_str(), 0444);
  // Root ignores permission bits, so the attempt runs as an ordinary user. The outer result tells
  // whether that switch worked, the inner one whether the write succeeded; without the first check
  // a failed switch could pass for a refused write.
  auto written = rtv_test::succeeds_as_ordinary_user(
      [&] { return static_cast<bool>(rtv::write_file_atomic(scope, target, "never")); });
  ASSERT_TRUE(written) << "could not drop to an ordinary user";
  EXPECT_FALSE(*written);
  // Given back before going on: the steps below create a file in this folder, and removing its
  // entries needs write permission too.
  chmod(dir.c_str(), 0700);
  chmod(target.c_str(), 0600);
  // A folder that cannot hold files, even for root: its path is a regular file.
  std::ofstream(dir / "plain.txt") << "plain";
  EXPECT_FALSE(rtv::write_file_atomic(scope, dir / "plain.txt" / "out.png", "never"));
  EXPECT_EQ(slurp(dir / "plain.txt"), "plain");
  EXPECT_EQ(slurp(target), "new contents");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  // The three are out.png, the directory taken.png and plain.txt. The iterator does not descend,
  // and it would also list hidden names.
  EXPECT_EQ(entries, 3) << "no temporary file left behind";
  fs::remove_all(dir);
}

TEST(DroppedFiles, OnlyTheFirstIsReadAndOddFilesAreRefusedUnread) {
  char tmpl[] = "/tmp/rtv-dropped-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  std::ofstream(dir / "ten.png", std::ios::binary) << "0123456789";
  // One byte more than the limit of 10 passed to pack_dropped_files below.
  std::ofstream(dir / "eleven.png", std::ios::binary) << "0123456789A";
  std::ofstream(dir / "empty.png", std::ios::binary) << "";
  fs::create_directory(dir / "carpeta.png");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dir / "tubo.png").c_str(), 0600), 0);
  fs::create_symlink(dir / "ten.png", dir / "enlace.png");

  struct Case {
    const char* name;
    std::vector<std::string> files;  // names in `dir`
    const char* meta;                // the JSON list the page gets, without lastModified
    const char* bytes;
  };
  // A refused file is still named, without size or type and with no bytes after the list. In the
  // row over the limit the smaller second file does not step in for the refused first one.
  const Case cases[] = {
      {"nothing dropped", {}, "[]", ""},
      {"a file at the limit", {"ten.png"}, R"([{"name":"ten.png","size":10,"type":"image/png"}])", "0123456789"},
      {"only the first of several", {"ten.png", "eleven.png"}, R"([{"name":"ten.png","size":10,"type":"image/png"}])",
       "0123456789"},
      {"an empty file", {"empty.png"}, R"([{"name":"empty.png","size":0,"type":"image/png"}])", ""},
      {"a link to a file", {"enlace.png"}, R"([{"name":"enlace.png","size":10,"type":"image/png"}])", "0123456789"},
      {"over the limit", {"eleven.png", "ten.png"}, R"([{"name":"eleven.png","refused":true}])", ""},
      {"a folder", {"carpeta.png"}, R"([{"name":"carpeta.png","refused":true}])", ""},
      {"a named pipe", {"tubo.png"}, R"([{"name":"tubo.png","refused":true}])", ""},
      {"gone before it was taken", {"nada.png"}, R"([{"name":"nada.png","refused":true}])", ""},
  };
  for (const auto& c : cases) {
    std::vector<rtv::DroppedFile> files;
    for (const auto& n : c.files) files.push_back({(dir / n).string(), "image/png"});
    auto packed = rtv::pack_dropped_files(files, 10);
    // The length prefix is there even when nothing was dropped, and the loop below indexes it.
    ASSERT_GE(packed.size(), 4u) << c.name;
    uint32_t n = 0;
    // Going through unsigned char matters where char is signed: a byte of 0xC8 would otherwise
    // widen to 0xFFFFFFC8 and spoil the upper bytes of the sum.
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(packed[i])) << (8 * i);
    auto meta = json::parse(packed.substr(4, n));
    // The time depends on when the test ran, so it is taken out before comparing. Erasing a key
    // that a refused entry lacks does nothing.
    for (auto& m : meta) m.erase("lastModified");
    EXPECT_EQ(meta, json::parse(c.meta)) << c.name;
    EXPECT_EQ(packed.substr(4 + n), c.bytes) << c.name;
  }
  fs::remove_all(dir);
}

TEST_F(RouterFixture, OpenedFilesAreListedOnceThenReadOneByOne) {
  auto empty = json::parse(call("take_opened_files", json::object()).body);
  EXPECT_EQ(empty["files"], json::array()) << "nothing given";

  auto photo = root / "out" / "foto.jpg";
  // The explicit length is needed because of the NUL in fourth place; without it the string would
  // end after three bytes.
  std::ofstream(photo, std::ios::binary) << std::string("\xff\xd8\xff\0jpeg", 8);
  // The second path does not exist. It keeps its place in the list with an error text, so the
  // indexes still match the order of arrival.
  router->opened_files().arrive({photo.string(), (root / "out" / "falta.png").string()});

  auto listing = call("take_opened_files", json::object());
  ASSERT_EQ(listing.status, 200);
  auto body = json::parse(listing.body);
  ASSERT_EQ(body["files"].size(), 2u);
  EXPECT_EQ(body["files"][0]["name"], "foto.jpg");
  EXPECT_EQ(body["files"][0]["size"], 8);
  EXPECT_FALSE(body["files"][0].contains("error"));
  EXPECT_EQ(body["files"][1]["error"], "No se encontró el archivo falta.png.");
  EXPECT_EQ(json::parse(call("take_opened_files", json::object()).body)["files"], json::array()) << "taken once";

  // A file is read by the group number of its listing and its index there, after the listing
  // itself has been handed out.
  auto group = body["group"].get<std::uint64_t>();
  auto bytes = call("read_opened_file", {{"group", group}, {"index", 0}});
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.content_type, "application/octet-stream");
  EXPECT_EQ(bytes.body, std::string("\xff\xd8\xff\0jpeg", 8));

  struct Case {
    const char* name;
    json args;
  };
  // Index 1 is in the list but its file is missing, and index 2 is the first one past the end. A
  // path in place of an index is refused, even that of a file that was listed.
  const Case refused[] = {
      {"missing file", {{"group", group}, {"index", 1}}},
      {"past the list", {{"group", group}, {"index", 2}}},
      {"another group", {{"group", group + 1}, {"index", 0}}},
      {"a path instead of an index", {{"group", group}, {"index", photo.string()}}},
      {"negative index", {{"group", group}, {"index", -1}}},
      {"no group", {{"index", 0}}},
  };
  for (const auto& c : refused) EXPECT_EQ(call("read_opened_file", c.args).status, 400) << c.name;
}

TEST_F(RouterFixture, RecoveryNoticeIsHandedOutOnceAfterEachRestart) {
  struct Step {
    const char* name;
    int raises;  // crashes noted before the page asks
    json expected;
  };
  // The steps share one router and run in order, so each starts from what the one before left.
  // Raising sets a state and does not count: two raises give one notice, and the next question
  // gets null.
  const Step steps[] = {
      {"a normal start has nothing to say", 0, nullptr},
      {"the page reloaded after a crash is told", 1, rtv::kRecoveryText},
      {"asked again (a reload by the user): nothing", 0, nullptr},
      {"two crashes before the page asked: one notice", 2, rtv::kRecoveryText},
      {"and it is gone afterwards", 0, nullptr},
  };
  for (const auto& s : steps) {
    for (int i = 0; i < s.raises; ++i) router->recovery_notice().raise();
    auto answer = call("take_recovery_notice", json::object());
    ASSERT_EQ(answer.status, 200) << s.name;
    EXPECT_EQ(answer.content_type, "application/json") << s.name;
    EXPECT_EQ(json::parse(answer.body)["notice"], s.expected) << s.name;
  }
}
