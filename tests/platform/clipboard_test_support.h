// Helpers of the X11 clipboard adapter tests: temp files, other programs, waits.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipboard/clipboard_port.h"
#include "support/temp_folder.h"

namespace qv::clipboard_test {

using TempDir = testing_support::TempFolder;
using testing_support::write_file;

// Starts a program that stays behind to serve what it copied (xclip -i): its
// output goes nowhere, so nothing waits for it to end.
// A loaded X server may refuse a connection now and then, so a failed start is
// tried again.
inline void run_copier(const std::string& command) {
  int status = -1;
  for (int attempt = 0; attempt < 5 && status != 0; ++attempt) {
    status = std::system((command + " >/dev/null 2>&1").c_str());
  }
  EXPECT_EQ(status, 0) << command;
}

// Runs a shell command and returns what it printed (tried again when it fails,
// as above).
inline std::string run_shell(const std::string& command) {
  for (int attempt = 0;; ++attempt) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "cannot run " << command;
      return out;
    }
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, got);
    int status = pclose(pipe);
    if (status == 0 || attempt == 4) {
      EXPECT_EQ(status, 0) << command;
      return out;
    }
  }
}

// Waits for the monitor's next wake; false (and the monitor stopped) on time-out.
inline bool wait_for_update(ClipboardMonitor& monitor, std::chrono::milliseconds timeout) {
  auto woke = std::async(std::launch::async, [&] { return monitor.wait(); });
  if (woke.wait_for(timeout) != std::future_status::ready) {
    monitor.stop_signal()->post_stop();
    woke.wait();
    return false;
  }
  auto wake = woke.get();
  return wake && *wake == ClipboardMonitor::Wake::kUpdate;
}

// Text of `size` bytes with multi-byte characters and line breaks in it.
inline std::string patterned_text(std::size_t size) {
  static constexpr std::string_view kPiece = "line \xC3\xA9\xE2\x82\xAC\xF0\x9F\x99\x82 0123456789\n";
  std::string text;
  text.reserve(size + kPiece.size());
  while (text.size() + kPiece.size() <= size) text += kPiece;
  text.append(size - text.size(), 'x');
  return text;
}

// Compares texts too large for a readable diff: reports sizes and the first difference.
inline testing::AssertionResult same_text(const std::optional<std::string>& got, const std::string& want) {
  if (!got) return testing::AssertionFailure() << "no text";
  if (*got == want) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got->size() && at < want.size() && (*got)[at] == want[at]) ++at;
  return testing::AssertionFailure() << "got " << got->size() << " bytes, want " << want.size()
                                     << ", first difference at byte " << at;
}

// Reading a 100 MB text in full takes over 300 MB (its UTF-8 and UTF-16 forms);
// a refused one at most the 16 Mi characters read before the refusal, in its
// byte form, plus the sanitizers' own overhead.
inline constexpr long kBoundedReadKib = 96 * 1024;

// The peak resident size of this process so far, in KiB.
inline long peak_rss_kib() {
  std::ifstream status{"/proc/self/status"};
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// clipboard_offer_x11 as another program: owns the clipboard until destroyed.
class OfferProcess {
 public:
  explicit OfferProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      std::vector<char*> argv;
      std::string program = QV_CLIPBOARD_OFFER;
      argv.push_back(program.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    char line[16] = {};
    ssize_t got = read(fds[0], line, sizeof(line) - 1);
    close(fds[0]);
    EXPECT_GT(got, 0) << "clipboard_offer_x11 did not take the clipboard";
  }
  ~OfferProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  OfferProcess(const OfferProcess&) = delete;
  OfferProcess& operator=(const OfferProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace qv::clipboard_test
