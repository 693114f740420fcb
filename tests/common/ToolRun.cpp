/*
 * Starts outside programs, collects their output and offers small file helpers. RunTool spawns the
 * program on pipes, feeds its input from a second thread while the calling thread drains the
 * output, and then reaps the process. RunOk wraps this with SplitArgs in front and a check of the
 * exit status behind.
 */
#include "tests/common/ToolRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ts::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tstest-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable buffer, and path_ is set
  // only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The overload with an error code reports failure without throwing, as a destructor must not
  // throw.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ToolResult RunTool(const std::vector<std::string>& args, const std::string* input, ToolStderr err,
                   const std::string& cwd) {
  ToolResult result;
  // A tool that exits before reading all its input must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  int outPipe[2], inPipe[2];
  // Close-on-exec keeps the original pipe ends out of the tool; only the copies made by dup2 stay
  // open there. Otherwise the tool would hold the write end of its own input and never see it end.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (pipe2(inPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (input)
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (err == ToolStderr::kMerge)
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
  else if (err == ToolStderr::kDiscard)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end, or the read loop below would never see end of file.
  close(outPipe[1]);
  close(inPipe[0]);
  if (rc != 0) {
    close(outPipe[0]);
    close(inPipe[1]);
    result.status = 127;
    return result;
  }
  // Done on one thread this could deadlock: the tool stuck writing to a full output pipe while the
  // test is stuck writing its input.
  std::thread feeder([&] {
    if (input) {
      size_t done = 0;
      while (done < input->size()) {
        const ssize_t n = write(inPipe[1], input->data() + done, input->size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
    }
    // This close is what tells the tool that its input has ended.
    close(inPipe[1]);
  });
  char buf[65536];
  for (;;) {
    const ssize_t n = read(outPipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, size_t(n));
  }
  close(outPipe[0]);
  feeder.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is mapped the way shells do it: signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> SplitArgs(const std::string& words) {
  std::vector<std::string> args;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (const char c : words) {
    // Inside quotes only the same character closes, so "it's" in double quotes keeps its
    // apostrophe. Setting inWord here lets '' yield an empty argument.
    if ((c == '\'' || c == '"') && (quote == 0 || quote == c)) {
      quote = quote ? 0 : c;
      inWord = true;
    } else if (c == ' ' && !quote) {
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) args.push_back(word);
  return args;
}

// s must not hold a single quote, as SplitArgs knows no escape for one.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string RunOk(const std::string& words, const std::string* input) {
  const ToolResult r = RunTool(SplitArgs(words), input, ToolStderr::kDiscard);
  // ASSERT cannot be used in a function that returns a value, so the caller goes on with whatever
  // output there was.
  EXPECT_EQ(r.status, 0) << "failed: " << words;
  return r.out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string s = ReadAll(path);
  return {s.begin(), s.end()};
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

}  // namespace ts::testing
