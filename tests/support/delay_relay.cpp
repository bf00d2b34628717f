// A TCP relay on a loopback port that holds every chunk it carries for a fixed time in each
// direction before passing it on, so that a server on this machine answers as a distant one
// would. The kernel has no netem here, and this needs no privileges.
//
//   velcrest_delay_relay TARGET_PORT DELAY_MICROSECONDS
//
// Listens on 127.0.0.1 on a free port, prints that port on a line of its own once it accepts
// connections, and relays each connection to 127.0.0.1:TARGET_PORT until either side ends. It
// ends with its parent, so a test that dies leaves no relay behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Delay = std::chrono::microseconds;

struct HeldChunk {
    Clock::time_point due;
    std::string bytes;
};

bool WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// How long poll may wait: until the oldest held chunk is due, or for ever when none is held.
timespec* UntilDue(const std::deque<HeldChunk>& held, timespec& space) {
    if (held.empty()) {
        return nullptr;
    }
    const auto left = std::max(held.front().due - Clock::now(), Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    space = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    return &space;
}

// Carries one direction: what `from` sends reaches `to` `delay` later, in order. Chunks keep
// arriving while earlier ones are held, so the delay adds latency without capping throughput.
// Returns false when a side failed, so that the whole connection is dropped.
bool Forward(int from, int to, Delay delay) {
    std::deque<HeldChunk> held;
    bool reading = true;
    char buffer[1 << 16];
    while (reading || !held.empty()) {
        pollfd input{from, POLLIN, 0};
        timespec space{};
        if (::ppoll(&input, reading ? 1 : 0, UntilDue(held, space), nullptr) < 0 &&
            errno != EINTR) {
            return false;
        }
        if (reading && (input.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n < 0 && errno != EINTR) {
                return false;
            }
            if (n == 0) {
                reading = false;
            } else if (n > 0) {
                held.push_back({Clock::now() + delay, std::string(buffer, static_cast<size_t>(n))});
            }
        }
        while (!held.empty() && held.front().due <= Clock::now()) {
            if (!WriteAll(to, held.front().bytes)) {
                return false;
            }
            held.pop_front();
        }
    }
    ::shutdown(to, SHUT_WR);
    return true;
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void Relay(int client, int targetPort, Delay delay) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(targetPort);
    if (server >= 0 &&
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A failed direction shuts both sockets down, which wakes the other one.
        const auto carry = [delay](int from, int to) {
            if (!Forward(from, to, delay)) {
                ::shutdown(from, SHUT_RDWR);
                ::shutdown(to, SHUT_RDWR);
            }
        };
        std::thread back(carry, server, client);
        carry(client, server);
        back.join();
    }
    if (server >= 0) {
        ::close(server);
    }
    ::close(client);
}

int ListenOnFreePort() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error(std::string("cannot listen on a loopback port: ") +
                                 std::strerror(errno));
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return listener;
}

int ParseNumber(const char* text, const char* what, long lowest, long highest) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < lowest || value > highest) {
        throw std::invalid_argument(std::string("not a ") + what + ": " + text);
    }
    return static_cast<int>(value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TARGET_PORT DELAY_MICROSECONDS\n", argv[0]);
        return 2;
    }
    try {
        const int targetPort = ParseNumber(argv[1], "port", 1, 65535);
        const Delay delay(ParseNumber(argv[2], "delay", 0, 10'000'000));
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int listener = ListenOnFreePort();
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::thread(Relay, client, targetPort, delay).detach();
            } else if (errno != EINTR && errno != ECONNABORTED) {
                throw std::runtime_error(std::string("accept failed: ") + std::strerror(errno));
            }
        }
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "velcrest_delay_relay: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velcrest_delay_relay: %s\n", error.what());
        return 1;
    }
}
