/*
 * Records what the shell asks of its host and answers from values the test sets beforehand, so no
 * window or user is needed. Dialog, question and drop callbacks run inside the call itself, while
 * jobs given to post_to_main wait in a queue until pump runs them on the test's thread. The mutex
 * guards that queue alone, not the public fields.
 */
#pragma once
// Stands in for the windowing backend in native tests.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell_host.hpp"

// Stands in for the windowing backend: a main-thread queue the test pumps.
class FakeHost final : public rtv::ShellHost {
 public:
  std::optional<std::string> dialog_answer;
  std::vector<rtv::SaveDialogRequest> dialogs;
  bool replace_answer = true;
  std::vector<std::string> replace_questions;
  std::vector<std::string> opened;
  std::vector<rtv::DroppedFile> drop;

  void post_to_main(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    wake_.notify_one();
  }
  void show_save_dialog(const rtv::SaveDialogRequest& r,
                        std::function<void(rtv::Result<std::optional<std::string>>)> done) override {
    dialogs.push_back(r);
    done(dialog_answer);
  }
  void confirm_replace(const std::string& name, std::function<void(bool)> done) override {
    replace_questions.push_back(name);
    done(replace_answer);
  }
  rtv::Result<void> open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  void take_dropped_files(std::function<void(std::vector<rtv::DroppedFile>)> done) override {
    auto files = std::move(drop);
    // A moved-from vector is left in an unspecified state; clearing it makes a second call hand
    // over an empty list.
    drop.clear();
    done(std::move(files));
  }
  // Runs main-thread jobs until `done` holds.
  void pump(const bool& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The 50 ms limit brings the loop back to `done` and the deadline even when no job
        // arrives.
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !queue_.empty(); });
        if (queue_.empty()) continue;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // The lock is released by now, so a job may itself call post_to_main without deadlock.
      job();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};
