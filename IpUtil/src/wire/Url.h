#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tavro8::wire
{
/// An address such as `rtsp://user:password@host:554/path?query`, taken apart.
struct Url {
    std::string scheme;      ///< lower case
    std::string user;        ///< percent-decoded
    std::string password;    ///< percent-decoded
    bool hasUser = false;    ///< a user part was written, even an empty one
    std::string host;        ///< IPv6 without brackets
    std::uint16_t port = 0;  ///< 0 when none was written
    std::string target;      ///< path and query as written, without the fragment; empty when none was written

    /// The port written, else the scheme's own.
    std::uint16_t effectivePort() const noexcept;
    /// `host` or `host:port`, IPv6 in brackets; the port only when one was written.
    std::string authority() const;
};

enum class UrlError : std::uint8_t {
    none,
    empty,          ///< nothing but blanks
    blankInside,    ///< a blank, line end or control character
    unknownScheme,  ///< neither http, https, rtsp nor rtsps
    emptyHost,
    badHost,  ///< a character that no host name has, or a bracket without its partner
    badPort,  ///< no number from 1 to 65535
    tooLong,
};
/// A sentence for a person; never holds a part of the address.
const char* describe(UrlError error) noexcept;

struct UrlResult {
    Url url;
    UrlError error = UrlError::none;

    explicit operator bool() const noexcept { return error == UrlError::none; }
};

inline constexpr std::size_t maxUrlBytes = 4096;

/// Also takes bare forms: `host`, `host:port`, `user:password@host`, `[v6]:port`, an IPv6 address without
/// brackets and port; they get `defaultScheme`. Blanks around the text are dropped. User and password may be
/// percent-encoded; a percent sign that begins no such code stands for itself.
UrlResult parseUrl(std::string_view text, std::string_view defaultScheme = "http");

/// 80, 443, 554 or 322; 0 for a scheme that is not known.
std::uint16_t defaultPort(std::string_view scheme) noexcept;

/// The address without user and password: what may be shown, logged and sent.
std::string formatWithoutCredentials(const Url& url);
/// The whole address; user and password are percent-encoded where needed.
std::string formatWithCredentials(const Url& url);

/// `text` without user and password, for messages. Text that is no address loses everything up to its
/// last '@', so that a mistyped address does not show its password.
std::string urlWithoutCredentials(std::string_view text);

/// Blanks, control characters and bytes above 126 as %XX, everything else untouched ('%' included), so that
/// the text can stand in a request line.
std::string percentSafe(std::string_view text);
/// Letters, digits and -._~ stay, everything else becomes %XX.
std::string percentEncode(std::string_view text);
/// A '%' that is not followed by two hexadecimal digits is kept.
std::string percentDecode(std::string_view text);
}  // namespace Tavro8::wire
