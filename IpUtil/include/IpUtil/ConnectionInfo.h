#pragma once

#include <IpUtil/Export.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Tavro8::http
{
class DigestMemory;
}

namespace Tavro8::asio
{
/// Which generation of management paths the device answers to.
enum class ConnectionMode : std::uint32_t {
    standard = 1,
    alternative = 2,  ///< newer firmware: "Network/Ports" instead of "Network/Port"
};

/// How one service of a device is reached. Shared between threads and therefore never changed once it has
/// been handed on: a change makes a new description.
struct ConnectionInfo {
    std::string host;  ///< name or address; IPv6 without brackets
    std::uint16_t port = 80;
    bool secure = false;  ///< TLS
    std::string user;     ///< already percent-decoded
    std::string password;
    ConnectionMode mode = ConnectionMode::standard;
    /// How long an HTTP request may take from the call to its completion; 0 means the client's own limit.
    std::chrono::milliseconds requestTimeout{0};

    /// What the HTTP client has learnt about the device's authentication. All descriptions of the same host,
    /// port and credentials share it, so that only the first request to a device pays the extra round trip.
    std::shared_ptr<http::DigestMemory> digestMemory;
};

/// Reads a device address: `http://user:password@host:port`, `https://...`, bare `host` or `host:port`, IPv6 in
/// brackets; user and password may be percent-encoded. Gives null when the address is unusable and then puts
/// the reason into `*reason` (without repeating credentials).
IPUTIL_API std::shared_ptr<ConnectionInfo> parseConnectionInfo(const std::string& address,
                                                               std::string* reason = nullptr);

/// The same device at another port, for another service than HTTP.
IPUTIL_API std::shared_ptr<ConnectionInfo> changePort(const std::shared_ptr<const ConnectionInfo>& info,
                                                      std::uint16_t port);

/// `host:port`, IPv6 in brackets; never credentials. What log lines show.
IPUTIL_API std::string describeEndpoint(const ConnectionInfo& info);
}  // namespace Tavro8::asio
