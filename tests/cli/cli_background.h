// The command-line station started as a separate process that runs on while
// the test looks at what it prints, signals it, or starts a second one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

class BackgroundCli {
  public:
    // Runs the station with `args`; standard output and error go to files in
    // `scratchFolder`, standard input is empty.
    BackgroundCli(const std::vector<std::string>& args, const std::string& lockFolder,
                  const std::string& scratchFolder)
        : outFile_(scratchFolder + "/bg_stdout.txt"), errFile_(scratchFolder + "/bg_stderr.txt") {
        args_.reserve(args.size() + 1);
        // Everything the child needs is made before the fork, so that the child
        // only opens files and runs the program.
        args_.push_back(KV_CLI_PATH);
        args_.insert(args_.end(), args.begin(), args.end());
        for (std::string& a : args_)
            argv_.push_back(a.data());
        argv_.push_back(nullptr);
        env_.push_back("KV_LOCK_DIR=" + lockFolder);
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("KV_LOCK_DIR=", 0) != 0)
                env_.emplace_back(*e);
        }
        for (std::string& e : env_)
            envp_.push_back(e.data());
        envp_.push_back(nullptr);
        pid_ = fork();
        if (pid_ != 0)
            return;
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argv_[0], argv_.data(), envp_.data());
        _exit(127);
    }
    ~BackgroundCli() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    BackgroundCli(const BackgroundCli&) = delete;
    BackgroundCli& operator=(const BackgroundCli&) = delete;

    bool started() const { return pid_ > 0; }

    // Waits until standard error holds `text`; false when the process ended
    // first or `limitSeconds` passed.
    bool WaitForErr(const std::string& text, int limitSeconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Err().find(text) != std::string::npos)
                return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                waited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return Err().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Signal(int signal) {
        if (!waited_)
            kill(pid_, signal);
    }

    // The exit code; -1 when the process did not exit normally.
    int Wait() {
        if (waited_)
            return status_;
        int status = 0;
        pid_t done;
        do {
            done = waitpid(pid_, &status, 0);
        } while (done < 0 && errno == EINTR);
        waited_ = true;
        status_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

    std::string Out() const { return Read(outFile_); }
    std::string Err() const { return Read(errFile_); }

  private:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string outFile_;
    std::string errFile_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::vector<std::string> env_;
    std::vector<char*> envp_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = -1;
};

}  // namespace kv::test
