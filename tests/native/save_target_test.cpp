// Saving onto a symbolic link writes the link's target and keeps the link,
// whichever way the save goes: a plain write, a staged output committed to
// the answered path (on the same or another file system), or an output
// opened at its target.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "file_io.hpp"
#include "output_file.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kBytes = "new bytes";

// A folder of its own for one run, deleted with its contents at the end of the scope. A copy would
// delete the same folder when it went away, so the test builds the staging one in place.
struct TempDir {
  fs::path path;
  explicit TempDir(const char* where) {
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string tmpl = std::string(where) + "/rtv-save-XXXXXX";
    path = ::mkdtemp(tmpl.data());
  }
  // Links are removed as links; what they point to is not followed.
  ~TempDir() { fs::remove_all(path); }
};

// Every entry under `root`: a file's bytes, a link's target, "/" for a folder.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as a folder. The iterator does not enter linked folders, so loops end.
    if (e.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "/";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      entries[name] = s.str();
    }
  }
  return entries;
}

// `count` links in a row from a/link.png to b/real.png.
fs::path chain(const fs::path& r, int count) {
  // The temporary stream closes at the end of the statement, so the bytes are on file before any
  // link is made.
  std::ofstream(r / "b" / "real.png") << "old";
  fs::path next = r / "b" / "real.png";
  // Built from the target backwards. For 3: step2 points to real.png, step1 to step2, and link.png
  // to step1. For 1 the loop does not run and link.png points straight at the file.
  for (int i = count - 1; i >= 1; --i) {
    const fs::path link = r / "b" / ("step" + std::to_string(i) + ".png");
    fs::create_symlink(next, link);
    next = link;
  }
  fs::create_symlink(next, r / "a" / "link.png");
  return r / "a" / "link.png";
}

// Takes the output still wrapped in its Result, so a failed open comes back as the error and
// callers return before they touch `output->`.
rtv::Result<void> write_through(rtv::Result<rtv::PendingOutput>& output) {
  if (!output) return rtv::Error(output.error());
  // Covers both a partial write and the -1 of a failed one.
  if (::write(output->fd(), kBytes.data(), kBytes.size()) != static_cast<ssize_t>(kBytes.size()))
    return rtv::refuse("short write");
  return {};
}

struct Way {
  const char* name;
  // Where staged outputs wait: "" for none, else a folder on some file system.
  const char* staging;
  bool other_file_system;  // than /tmp, where the targets are
  // `staging` is an empty path for the ways that have no staging folder.
  std::function<rtv::Result<void>(const rtv::FileScope&, const fs::path& answered, const fs::path& staging)> save;
};

const Way kWays[] = {
    {"plain write", "", false,
     [](const rtv::FileScope& scope, const fs::path& answered, const fs::path&) {
       return rtv::write_file_atomic(scope, answered, kBytes);
     }},
    {"staged output committed on the same file system", "/tmp", false,
     [](const rtv::FileScope& scope, const fs::path& answered, const fs::path& staging) -> rtv::Result<void> {
       auto output = rtv::PendingOutput::open_staged(staging);
       if (auto written = write_through(output); !written) return written;
       return output->commit_to(scope, answered);
     }},
    {"staged output committed from another file system", "/dev/shm", true,
     [](const rtv::FileScope& scope, const fs::path& answered, const fs::path& staging) -> rtv::Result<void> {
       auto output = rtv::PendingOutput::open_staged(staging);
       if (auto written = write_through(output); !written) return written;
       return output->commit_to(scope, answered);
     }},
    {"output opened at its target", "", false,
     [](const rtv::FileScope& scope, const fs::path& answered, const fs::path&) -> rtv::Result<void> {
       // Here the scope and the answered path go in at the opening, so a refusal can come before
       // any byte is written; the staged ways name the path only at the commit.
       auto output = rtv::PendingOutput::open(scope, answered);
       if (auto written = write_through(output); !written) return written;
       return output->commit();
     }},
};

struct Case {
  const char* name;
  // Builds the folders a/ and b/ under `root`; returns the path saved onto.
  std::function<fs::path(const fs::path& root)> make;
  bool answered_by_dialog;
  // Runs after the dialog answered, before the save.
  std::function<void(const fs::path& root, const fs::path& answered)> then;
  const char* target;  // relative to root: the file that gets the bytes; nullptr: refused
};

const Case kCases[] = {
    {"plain file",
     [](const fs::path& r) {
       std::ofstream(r / "a" / "real.png") << "old";
       return r / "a" / "real.png";
     },
     true, nullptr, "a/real.png"},
    {"link beside its target",
     [](const fs::path& r) {
       std::ofstream(r / "a" / "real.png") << "old";
       fs::create_symlink("real.png", r / "a" / "link.png");
       return r / "a" / "link.png";
     },
     true, nullptr, "a/real.png"},
    {"relative link into another folder",
     [](const fs::path& r) {
       std::ofstream(r / "b" / "real.png") << "old";
       // A relative target counts from the link's own folder, not the working directory: from a/,
       // `../b/real.png` is b/real.png.
       fs::create_symlink("../b/real.png", r / "a" / "link.png");
       return r / "a" / "link.png";
     },
     true, nullptr, "b/real.png"},
    {"chain of links", [](const fs::path& r) { return chain(r, 3); }, true, nullptr, "b/real.png"},
    {"chain of 40 links, as many as the system follows", [](const fs::path& r) { return chain(r, 40); }, true, nullptr,
     "b/real.png"},
    {"chain of 41 links", [](const fs::path& r) { return chain(r, 41); }, true, nullptr, nullptr},
    {"dangling link creates its target",
     [](const fs::path& r) {
       // b/new.png does not exist yet, so the save has to create it in b/ and leave the link in
       // a/.
       fs::create_symlink(r / "b" / "new.png", r / "a" / "link.png");
       return r / "a" / "link.png";
     },
     true, nullptr, "b/new.png"},
    {"link inside a linked folder",
     [](const fs::path& r) {
       std::ofstream(r / "b" / "real.png") << "old";
       // Two links are crossed: a/dir leads to b/, and there link.png names real.png beside
       // itself, so the bytes belong in b/real.png.
       fs::create_directory_symlink(r / "b", r / "a" / "dir");
       fs::create_symlink("real.png", r / "b" / "link.png");
       return r / "a" / "dir" / "link.png";
     },
     true, nullptr, "b/real.png"},
    {"loop",
     [](const fs::path& r) {
       // Neither link ever reaches a file, so there is no target to write and both must survive
       // the refusal.
       fs::create_symlink(r / "b" / "b.png", r / "a" / "a.png");
       fs::create_symlink(r / "a" / "a.png", r / "b" / "b.png");
       return r / "a" / "a.png";
     },
     true, nullptr, nullptr},
    {"link turned towards another file after the dialog",
     [](const fs::path& r) {
       std::ofstream(r / "b" / "real.png") << "old";
       std::ofstream(r / "b" / "other.png") << "keep";
       fs::create_symlink(r / "b" / "real.png", r / "a" / "link.png");
       return r / "a" / "link.png";
     },
     true,
     [](const fs::path& r, const fs::path& answered) {
       // The answer was given while the link led to real.png. Now it leads to other.png, which
       // nobody chose, so the save is refused and both files keep their bytes.
       fs::remove(answered);
       fs::create_symlink(r / "b" / "other.png", answered);
     },
     nullptr},
    {"file the scope allows by name, linking out of its folder",
     [](const fs::path& r) {
       // No dialog answer here: the name lies in data/, a folder given to the scope, but the bytes
       // would land in b/, which is not.
       std::ofstream(r / "b" / "secret.png") << "keep";
       fs::create_symlink(r / "b" / "secret.png", r / "data" / "logo.png");
       return r / "data" / "logo.png";
     },
     false, nullptr, nullptr},
};

}  // namespace

TEST(SaveTarget, OntoSymbolicLinksWritesTheTargetAndKeepsTheLink) {
  for (const auto& way : kWays) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      TempDir t("/tmp");
      const fs::path& r = t.path;
      for (const char* dir : {"a", "b", "data"}) fs::create_directories(r / dir);
      // a/ and b/ are not among these folders, so saving there rests on the dialog's answer.
      rtv::FileScope scope({r / "config", r / "data", r / "data", r / "cache", r / "log"});
      const fs::path answered = c.make(r);
      // Before `then`, so that the answer is recorded for the link as it stood when chosen.
      if (c.answered_by_dialog) (void)scope.allow_file(answered);
      if (c.then) c.then(r, answered);

      std::optional<TempDir> staging;
      if (*way.staging) {
        staging.emplace(way.staging);
        struct stat there {}, here {};
        ASSERT_EQ(::stat(staging->path.c_str(), &there), 0);
        ASSERT_EQ(::stat(r.c_str(), &here), 0);
        // Makes sure the case tests what it says: a rename works only within one file system, so
        // staging on the wrong one would exercise the other path.
        ASSERT_EQ(there.st_dev != here.st_dev, way.other_file_system) << "staged in " << staging->path;
      }
      // Taken after `then` and before the save, so for a refused case the whole tree has to stay
      // as it was.
      auto expected = tree(r);
      if (c.target) expected[c.target] = kBytes;

      auto saved = way.save(scope, answered, staging ? staging->path : fs::path());
      EXPECT_EQ(static_cast<bool>(saved), c.target != nullptr) << (saved ? "saved" : saved.error().detail);
      // The link is still there and unchanged, only the target has new
      // bytes, and no temporary file is left anywhere.
      EXPECT_EQ(tree(r), expected);
      // The output was local to `save` and is gone by now, so this holds after refusals too.
      if (staging) EXPECT_TRUE(fs::is_empty(staging->path)) << "nothing left in the staging folder";
    }
  }
}
