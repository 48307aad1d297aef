// device-sim at the edges of what it promises: it listens on loopback
// alone, its files hold this run's bytes and no older ones, an output whose
// reader went away is dropped (the display) or ends the run with exit code
// 1 (a goods list), never with a signal, and a stop is honoured before the
// bytes that keep coming.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/src/unique_fd.h"
#include "devicesim/tests/loopback_client.h"
#include "devicesim/tests/temp_dir.h"

namespace devicesim {
namespace {

using namespace std::chrono_literals;
using devicesimtest::Framed;
using devicesimtest::LoopbackClient;
using devicesimtest::ReadFile;
using devicesimtest::Reply;
using devicesimtest::TempDir;

// device-sim started as a shell starts a program, whatever this test's own
// dispositions are: SIGPIPE at its default, no signal blocked. Its stdout
// goes to the descriptor given, or to a file in the directory; stderr to a
// file there.
class Child {
public:
    Child(const std::vector<std::string> &args, const TempDir &dir, int out = -1) : err_(dir.File("child-stderr")) {
        const std::filesystem::path outFile = dir.File("child-stdout");
        std::vector<char *> argv{const_cast<char *>(DEVICE_SIM_PATH)};
        for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(out >= 0 ? out : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            ::execv(DEVICE_SIM_PATH, argv.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t Pid() const { return pid_; }
    std::string Err() const { return ReadFile(err_); }
    // Its exit code, or 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::filesystem::path err_;
    pid_t pid_ = -1;
};

// The port the device wrote, once the file is there; it is written once the
// device listens, and so once its files are open.
std::uint16_t PortFrom(const std::filesystem::path &file, Child &device) {
    for (;;) {
        const std::string text = ReadFile(file);
        if (!text.empty()) return static_cast<std::uint16_t>(std::stoul(text));
        int status = 0;
        if (::waitpid(device.Pid(), &status, WNOHANG) == device.Pid()) return 0;
        std::this_thread::sleep_for(10ms);
    }
}

// The local address of the socket listening on the port, as the system
// lists it (/proc/net/tcp: hexadecimal address:port, state 0A for LISTEN);
// empty when none does.
std::string ListeningAddress(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = local.find(':');
        if (state == "0A" && colon != std::string::npos &&
            std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            return local.substr(0, colon);
    }
    return "";
}

// What the device has shown on its display once it shows text, or once it
// has ended: it says where it listens only after writing the port file.
std::string DisplayOnceItShows(const std::filesystem::path &file, const std::string &text, Child &device) {
    for (;;) {
        const std::string shown = ReadFile(file);
        if (shown.find(text) != std::string::npos) return shown;
        int status = 0;
        if (::waitpid(device.Pid(), &status, WNOHANG) == device.Pid()) return ReadFile(file);
        std::this_thread::sleep_for(10ms);
    }
}

TEST(DeviceSimEdges, ListensOnLoopbackAloneAsItSays) {
    TempDir dir;
    Child device({"--port-file", dir.File("port").string(), "--timeout", "30"}, dir);
    const std::uint16_t port = PortFrom(dir.File("port"), device);
    ASSERT_NE(port, 0) << device.Err();

    in_addr loopback{htonl(INADDR_LOOPBACK)};
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08X", loopback.s_addr);
    EXPECT_EQ(ListeningAddress(port), expected);
    const std::string said = "listening on 127.0.0.1:" + std::to_string(port);
    EXPECT_NE(DisplayOnceItShows(dir.File("child-stdout"), said, device).find(said), std::string::npos);
}

// Files left by an earlier, longer run: the goods list and the raw bytes
// hold this run's alone.
TEST(DeviceSimEdges, OutputsOverAnEarlierLongerRunHoldThisRunsBytesAlone) {
    TempDir dir;
    const std::string earlier = "Dawny towar\t1;2,00;A\n" + std::string(4000, 'x') + "\n";
    for (const char *name : {"goods.txt", "raw"}) std::ofstream(dir.File(name)) << earlier;
    Child device({"--port-file", dir.File("port").string(), "--out", dir.File("goods.txt").string(), "--raw",
                  dir.File("raw").string(), "--once", "--timeout", "30"},
                 dir);
    const std::uint16_t port = PortFrom(dir.File("port"), device);
    ASSERT_NE(port, 0) << device.Err();
    const std::string line = Framed("Mas\x92o", "3;7,99;B");
    {
        LoopbackClient host(port);
        host.Send(line);
        EXPECT_EQ(host.ReadReply(), Reply::Of(0x06));
    }
    EXPECT_EQ(device.Wait(), 0) << device.Err();
    EXPECT_EQ(ReadFile(dir.File("goods.txt")), "Masło\t3;7,99;B\n");
    EXPECT_EQ(ReadFile(dir.File("raw")), line);
}

// A display whose reader has gone (device-sim | head) is dropped, and the
// device goes on serving: nobody reads its stdout from the start.
TEST(DeviceSimEdges, ADisplayWhoseReaderWentIsDroppedAndTheDeviceGoesOn) {
    TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd pipeRead(ends[0]), pipeWrite(ends[1]);
    Child device({"--port-file", dir.File("port").string(), "--timeout", "30"}, dir, pipeWrite.Get());
    pipeRead.Reset();
    pipeWrite.Reset();
    const std::uint16_t port = PortFrom(dir.File("port"), device);
    ASSERT_NE(port, 0) << device.Err();
    LoopbackClient host(port);
    host.Send(Framed("Mas\x92o", "3;7,99;B"));
    EXPECT_EQ(host.ReadReply(), Reply::Of(0x06));
    host.Send(Framed("Chleb", "1;3,20;A"));
    EXPECT_EQ(host.ReadReply(), Reply::Of(0x06));

    ::kill(device.Pid(), SIGTERM);
    EXPECT_EQ(device.Wait(), 0) << device.Err();
}

// A goods list whose reader went away before the first record: the run
// ends with exit code 1, saying so.
TEST(DeviceSimEdges, AGoodsListWhoseReaderWentEndsTheRunWithExitCode1) {
    TempDir dir;
    const std::filesystem::path fifo = dir.File("goods.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    Child device({"--port-file", dir.File("port").string(), "--out", fifo.string(), "--raw", dir.File("raw").string(),
                  "--timeout", "30"},
                 dir);
    const std::uint16_t port = PortFrom(dir.File("port"), device);
    ASSERT_NE(port, 0) << device.Err();
    reader.Reset();
    LoopbackClient host(port);
    host.Send(Framed("Mas\x92o", "3;7,99;B"));

    EXPECT_EQ(device.Wait(), 1) << device.Err();
    EXPECT_NE(device.Err().find("device-sim: cannot write " + fifo.string() + ": its reader has closed it\n"),
              std::string::npos)
        << device.Err();
}

// The state letter of a process (/proc/PID/stat): 'T' once it is stopped.
char StateOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(") ");
    return name == std::string::npos ? '?' : stat[name + 2];
}

// A stop that comes while the link holds far more bytes than one read
// takes, none of them a line, is honoured before them: the device is held
// (SIGSTOP) while the client fills the connection's buffers, the stop
// signal waits for it, and it resumes with the stop and the bytes both
// there. Its raw file shows how much it read after the stop.
TEST(DeviceSimEdges, AStopIsHonouredBeforeBytesThatKeepComing) {
    TempDir dir;
    Child device({"--port-file", dir.File("port").string(), "--out", dir.File("goods.txt").string(), "--raw",
                  dir.File("raw").string(), "--timeout", "3600"},
                 dir);
    const std::uint16_t port = PortFrom(dir.File("port"), device);
    ASSERT_NE(port, 0) << device.Err();
    UniqueFd host(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int sendBuffer = 1 << 20;
    ::setsockopt(host.Get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::connect(host.Get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    const std::string line = Framed("Mas\x92o", "3;7,99;B");
    ASSERT_EQ(::send(host.Get(), line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    char answer = 0;
    ASSERT_EQ(::recv(host.Get(), &answer, 1, 0), 1);  // the device is reading the link

    ::kill(device.Pid(), SIGSTOP);
    while (StateOf(device.Pid()) != 'T') std::this_thread::sleep_for(1ms);
    const std::string noise(65536, 'x');
    long long queued = 0;
    for (ssize_t sent; (sent = ::send(host.Get(), noise.data(), noise.size(), MSG_NOSIGNAL | MSG_DONTWAIT)) > 0;)
        queued += sent;
    ASSERT_GE(queued, 256 * 1024) << "the connection's buffers hold less than the test needs";
    ::kill(device.Pid(), SIGTERM);
    ::kill(device.Pid(), SIGCONT);

    EXPECT_EQ(device.Wait(), 0) << device.Err();
    EXPECT_NE(ReadFile(dir.File("child-stdout")).find("stopping: stop requested"), std::string::npos);
    // At most the one read that may have been under way.
    EXPECT_LE(ReadFile(dir.File("raw")).size(), line.size() + 4096) << "of " << queued << " bytes queued";
}

}  // namespace
}  // namespace devicesim
