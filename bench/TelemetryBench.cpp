// What a joystick costs: commands of the module's telemetry channel to a device on the loopback interface, which asks
// for authorization as cameras do. The time from the host's call to the moment the device has the whole command, the
// time until the call returns, and the CPU time of the calling thread.
#include "ConnectedDevice.h"
#include "LatencyHistogram.h"
#include "ProcessCost.h"

#include <Tavro8/GDRV.h>
#include <algorithm>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/completion_condition.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
using boost::asio::ip::tcp;
using kelvo::bench::ConnectedDevice;
using kelvo::bench::LatencyHistogram;
using kelvo::bench::threadSeconds;

std::uint64_t nowNs()
{
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

/// The number behind `name`; 0 when there is none.
std::size_t numberBehind(std::string_view text, std::string_view name)
{
    std::size_t number = 0;
    if (const auto at = text.find(name); at != std::string_view::npos)
        std::from_chars(text.data() + at + name.size(), text.data() + text.size(), number);
    return number;
}

/// A camera on a thread of its own. The first speed of each movement says which command it is.
class Camera {
public:
    Camera() { accept(); }
    ~Camera()
    {
        context.stop();
        thread.join();
    }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    void start()
    {
        thread = std::thread([this] { context.run(); });
    }
    std::string address() const
    {
        return "http://admin:secret@127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    }

    /// When each command came; sized before the commands are sent, and each entry written once.
    std::vector<std::uint64_t> receipts;
    std::atomic<std::size_t> challenges{0};
    std::atomic<std::size_t> commands{0};

private:
    struct Connection {
        explicit Connection(boost::asio::io_context& context) : socket(context) {}
        tcp::socket socket;
        std::string input;
        std::string reply;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    void accept()
    {
        auto connection = std::make_shared<Connection>(context);
        acceptor.async_accept(connection->socket, [this, connection](const boost::system::error_code& ec) {
            if (ec)
                return;
            connection->socket.set_option(tcp::no_delay(true));
            readHead(connection);
            accept();
        });
    }

    void readHead(const ConnectionPtr& connection)
    {
        boost::asio::async_read_until(connection->socket, boost::asio::dynamic_buffer(connection->input), "\r\n\r\n",
                                      [this, connection](const boost::system::error_code& ec, std::size_t head) {
                                          if (!ec)
                                              readBody(connection, head);
                                      });
    }

    void readBody(const ConnectionPtr& connection, std::size_t head)
    {
        const std::size_t whole =
            head + numberBehind(std::string_view(connection->input).substr(0, head), "Content-Length: ");
        const std::size_t missing = whole - std::min(whole, connection->input.size());
        boost::asio::async_read(connection->socket, boost::asio::dynamic_buffer(connection->input),
                                boost::asio::transfer_exactly(missing),
                                [this, connection](const boost::system::error_code& ec, std::size_t) {
                                    if (!ec)
                                        respond(connection);
                                });
    }

    void respond(const ConnectionPtr& connection)
    {
        const std::uint64_t now = nowNs();
        const std::string_view request = connection->input;
        if (request.find("Authorization: ") == std::string_view::npos) {
            ++challenges;
            connection->reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nWWW-Authenticate: Digest "
                                "realm=\"48ea63000001\", qop=\"auth\", nonce=\"0123456789abcdef\", "
                                "algorithm=\"MD5\"\r\n\r\n";
        } else {
            if (request.starts_with("PUT ")) {
                receipts.at(numberBehind(request, "\"Para1\":")) = now;
                ++commands;
            }
            connection->reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" +
                                std::string(envelope);
        }
        const bool hangs = request.starts_with("GET /slow ");
        connection->input.clear();
        if (hangs)
            return hung.push_back(connection);
        boost::asio::async_write(connection->socket, boost::asio::buffer(connection->reply),
                                 [this, connection](const boost::system::error_code& ec, std::size_t) {
                                     if (!ec)
                                         readHead(connection);
                                 });
    }

    static constexpr std::string_view envelope =
        R"({"Response":{"ResponseURL":"/LAPI/V1.0/Channel/0/PTZ/PTZCtrl","ResponseCode":0,"SubResponseCode":0,)"
        R"("ResponseString":"Succeed","StatusCode":0,"StatusString":"Succeed","Data":{"DeviceType":0,"RTSPPort":554}}})";

    boost::asio::io_context context{1};
    tcp::acceptor acceptor{context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
    std::vector<ConnectionPtr> hung;
    std::thread thread;
};

/// A connected device with a telemetry channel.
class Joystick {
public:
    explicit Joystick(const Camera& camera) : device(camera.address(), {{"panSpeed", std::numeric_limits<int>::max()}})
    {
        if (device->CreateTelemetry(0, &telemetry) != 0)
            throw std::runtime_error("the device has no telemetry");
    }
    ~Joystick() { telemetry->Destroy(); }
    Joystick(const Joystick&) = delete;
    Joystick& operator=(const Joystick&) = delete;

    /// Requests of the device's own that are never answered, more than it may have connections.
    void occupyDevice()
    {
        for (int i = 0; i < 6; ++i)
            Tavro8::http::asyncGetEx(device->getHttpConnectionInfo(), "/slow", device->service(), {});
    }

    Tavro8::GDRV::ITelemetry* telemetry = nullptr;

private:
    const ConnectedDevice device;
};

/// What one thread has measured.
struct Share {
    LatencyHistogram untilReceipt;
    LatencyHistogram untilReturn;
    double cpuSeconds = 0;
};

void command(Joystick& joystick, const Camera& camera, std::size_t first, std::size_t count, Share& share)
{
    const double cpuBefore = threadSeconds();
    for (std::size_t id = first; id < first + count; ++id) {
        const std::uint64_t begin = nowNs();
        joystick.telemetry->MoveContinuous(static_cast<std::int32_t>(id), 0);
        share.untilReturn.add(nowNs() - begin);
        // The reply has come, so the receipt was written before it.
        if (camera.receipts[id] != 0)
            share.untilReceipt.add(camera.receipts[id] - begin);
    }
    share.cpuSeconds = threadSeconds() - cpuBefore;
}

void measure(const char* name, std::size_t count, std::size_t threadCount, bool occupied)
{
    Camera camera;
    camera.receipts.assign(count, 0);
    camera.start();
    Joystick joystick(camera);
    if (occupied)
        joystick.occupyDevice();

    std::vector<Share> shares(threadCount);
    const std::size_t each = count / threadCount;
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < threadCount; ++i)
        threads.emplace_back([&, i] { command(joystick, camera, i * each, each, shares[i]); });
    for (auto& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    Share all;
    for (const Share& share : shares) {
        share.untilReceipt.addTo(all.untilReceipt);
        share.untilReturn.addTo(all.untilReturn);
        all.cpuSeconds += share.cpuSeconds;
    }
    if (camera.commands != each * threadCount)
        throw std::runtime_error("not every command has reached the device");
    const auto us = [](const LatencyHistogram& times, double percentile) {
        return static_cast<double>(times.percentile(percentile)) * 1e-3;
    };
    const auto sent = static_cast<double>(each * threadCount);
    std::printf("| %s | %.0f µs | %.0f µs | %.0f µs | %.0f µs | %.0f | %.0f µs | %zu |\n", name,
                us(all.untilReceipt, 0.5), us(all.untilReceipt, 0.99), us(all.untilReturn, 0.5),
                us(all.untilReturn, 0.99), sent / seconds, all.cpuSeconds / sent * 1e6,
                static_cast<std::size_t>(camera.challenges));
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
try {
    const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 10000;
    if (count < 100)
        throw std::invalid_argument("at least 100 commands");
    std::puts(
        "| case | at the device: median | 99th percentile | returned: median | 99th percentile | commands a second "
        "| CPU of the caller | 401s |");
    std::puts("|---|---|---|---|---|---|---|---|");
    measure("one joystick", count, 1, false);
    measure("four threads of a host at once", count, 4, false);
    measure("one joystick beside six requests of the device that hang", count, 1, true);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "telemetry_bench: %s\n", e.what());
    return 1;
}
