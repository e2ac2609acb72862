// The built nam2nam3 program on inputs that are not model files, and on a model whose shape the
// pedal does not run: each ends with its message and exit code 1, at once and in little memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string err;
  double cpuMs = 0.0;
  long peakKb = 0;
};

// Runs nam2nam3 IN NAME OUT; with `feed`, its standard input is a pipe that the test keeps
// writing to until the program closes it.
Outcome nam2nam3(const std::string& in, const fs::path& out, bool feed = false) {
  const fs::path usage = out.parent_path() / "usage";
  int errPipe[2], inPipe[2];
  EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(inPipe, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(errPipe[1], 2);
    ::dup2(inPipe[0], 0);
    // Through time(1): a forked child counts the test's own memory in its peak until it execs.
    ::execl("/usr/bin/time", "time", "-f", "%M %U %S", "-o", usage.c_str(), NAM2NAM3_PATH, in.c_str(), "Model",
            out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  std::thread writer;
  if (feed) {
    writer = std::thread([fd = inPipe[1]] {
      const std::string chunk(1 << 16, ' ');
      // Ends when the program closes the pipe (EPIPE, SIGPIPE ignored meanwhile).
      while (::write(fd, chunk.data(), chunk.size()) > 0) {
      }
    });
  }
  Outcome run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(errPipe[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    run.err.append(buffer, std::size_t(got));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (writer.joinable()) writer.join();
  ::close(errPipe[0]);
  ::close(inPipe[1]);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The figures are the last line; a line about the exit status may come first.
  std::ifstream measured(usage);
  std::string line, last;
  while (std::getline(measured, line)) last = line.empty() ? last : line;
  std::istringstream figures(last);
  double user = 0.0, system = 0.0;
  figures >> run.peakKb >> user >> system;
  run.cpuMs = (user + system) * 1000.0;
  fs::remove(usage);
  return run;
}

class Nam2nam3 : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("nam2nam3_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    previous_ = ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    ::signal(SIGPIPE, previous_);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  void (*previous_)(int) = nullptr;
};

TEST_F(Nam2nam3, InputsThatAreNoModelFileEndWithTheirMessageAndCodeOne) {
  const fs::path oversized = dir_ / "huge.nam";
  {
    // Sparse: the size is there without 65 MiB written to the disk.
    const int fd = ::open(oversized.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (std::int64_t(64) << 20) + 1), 0);
    ::close(fd);
  }
  const fs::path empty = dir_ / "empty.nam";
  std::ofstream{empty};
  struct Case {
    const char* what;
    std::string in;
    bool feed;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a directory", dir_.string(), false, dir_.string() + ": is a directory"},
      {"a file one byte over 64 MiB", oversized.string(), false,
       oversized.string() + ": is larger than 64 MiB, far beyond any model file the pedal runs"},
      {"an endless pipe", "/dev/stdin", true,
       "/dev/stdin: is larger than 64 MiB, far beyond any model file the pedal runs"},
      {"a device without end", "/dev/zero", false, "/dev/zero: is not a regular file"},
      {"a file that is not there", (dir_ / "missing.nam").string(), false,
       (dir_ / "missing.nam").string() + ": No such file or directory"},
      {"an empty file", empty.string(), false,
       "nam2nam3: refused: NamRejected(json): This is not a NAM model file (it is not valid JSON)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = nam2nam3(c.in, dir_ / "out.nam3", c.feed);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.nam3"));
  }
}

TEST_F(Nam2nam3, ModelOfAnotherShapeIsRefusedAtOnce) {
  const Outcome run = nam2nam3(std::string(ZUMB_SOURCE_DIR) + "/tests/fixtures/nam/oversized.nam", dir_ / "out.nam3");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "nam2nam3: refused: NamRejected(shape): This A2 model does not have the network shape the pedal runs (not "
            "the A2-Lite shape the NAM Qor runs).\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.nam3"));
#ifdef NAM2NAM3_MEASURED
  // Before any calibration: the whole run costs what starting the program does. (Calibrating the
  // model's 22-million-sample receptive field took minutes and gigabytes.)
  EXPECT_LT(run.cpuMs, 100.0);
  EXPECT_LT(run.peakKb, 60 * 1024);
#endif
}

TEST_F(Nam2nam3, ConvertsTheFullShapeModel) {
  const Outcome run = nam2nam3(std::string(ZUMB_SOURCE_DIR) + "/tests/fixtures/nam/a2lite.nam", dir_ / "out.nam3");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(fs::file_size(dir_ / "out.nam3"), 8192u);
#ifdef NAM2NAM3_MEASURED
  // The calibration pass streams in blocks: over whole arrays it held some 43 MB.
  EXPECT_LT(run.peakKb, 30 * 1024);
#endif
}

}  // namespace
