#include "wire/Url.h"

#include "WireTestSupport.h"

namespace Tavro8::wire
{
TEST(Url, describesAnUnknownSchemeWithoutAdviceThatTheCallerMayRefuse)
{
    EXPECT_STREQ(describe(UrlError::unknownScheme), "The address begins with a scheme that is not known.");
}

TEST(Url, readsEveryForm)
{
    const struct {
        const char* text;
        const char* scheme;
        const char* user;
        const char* password;
        const char* host;
        unsigned port;
        const char* target;
    } cases[] = {
        {"http://user:password@host:8080/path?q=1#f", "http", "user", "password", "host", 8080, "/path?q=1"},
        {"HTTPS://Host", "https", "", "", "Host", 0, ""},
        {"rtsp://192.0.2.1:554/a%20b", "rtsp", "", "", "192.0.2.1", 554, "/a%20b"},
        {" host \r\n", "http", "", "", "host", 0, ""},
        {"host:81", "http", "", "", "host", 81, ""},
        {"admin@host", "http", "admin", "", "host", 0, ""},
        {"admin:@host:1", "http", "admin", "", "host", 1, ""},
        {"admin:p%40ss%3a%2F@host/x", "http", "admin", "p@ss:/", "host", 0, "/x"},
        {"http://admin:p@ss:w#rd@host", "http", "admin", "p@ss:w#rd", "host", 0, ""},
        {"http://admin:100%@host", "http", "admin", "100%", "host", 0, ""},
        {"http://a:50%zz%4@host", "http", "a", "50%zz%4", "host", 0, ""},
        {"[2001:db8::1]:8000", "http", "", "", "2001:db8::1", 8000, ""},
        {"http://[fe80::1%25eth0]/x", "http", "", "", "fe80::1%25eth0", 0, "/x"},
        {"2001:db8::1", "http", "", "", "2001:db8::1", 0, ""},
        {"http://host?q=http://x", "http", "", "", "host", 0, "?q=http://x"},
        {"host/path@x://y", "http", "", "", "host", 0, "/path@x://y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const UrlResult result = parseUrl(c.text);
        ASSERT_TRUE(result) << describe(result.error);
        EXPECT_EQ(result.url.scheme, c.scheme);
        EXPECT_EQ(result.url.user, c.user);
        EXPECT_EQ(result.url.password, c.password);
        EXPECT_EQ(result.url.host, c.host);
        EXPECT_EQ(result.url.port, c.port);
        EXPECT_EQ(result.url.target, c.target);
    }
}

TEST(Url, refusesWithAReason)
{
    const struct {
        std::string text;
        UrlError error;
    } cases[] = {
        {"", UrlError::empty},
        {" \t", UrlError::empty},
        {"http://", UrlError::emptyHost},
        {"http://user:pw@", UrlError::emptyHost},
        {"http://:80", UrlError::emptyHost},
        {"http:///path", UrlError::emptyHost},
        {"http://[]", UrlError::emptyHost},
        {"ho st", UrlError::blankInside},
        {"host\nname", UrlError::blankInside},
        {std::string("host\0", 5) + "x", UrlError::blankInside},
        {"ftp://host", UrlError::unknownScheme},
        {"://host", UrlError::unknownScheme},
        {"http://ho<st", UrlError::badHost},
        {"http://[2001:db8::1", UrlError::badHost},
        {"http://[host]", UrlError::badHost},
        {"http://[::1]80", UrlError::badHost},
        {"host:", UrlError::badPort},
        {"host:0", UrlError::badPort},
        {"host:65536", UrlError::badPort},
        {"host:-1", UrlError::badPort},
        {"host:80a", UrlError::badPort},
        {"host:80:80", UrlError::badPort},
        {"[::1]:x", UrlError::badPort},
        {std::string(maxUrlBytes + 1, 'h'), UrlError::tooLong},
    };
    for (const auto& c : cases) {
        const UrlResult result = parseUrl(c.text);
        EXPECT_EQ(result.error, c.error) << c.text << ": " << describe(result.error);
        EXPECT_TRUE(result.url.password.empty());
    }
}

TEST(Url, knowsThePortsOfItsSchemes)
{
    EXPECT_EQ(parseUrl("http://h").url.effectivePort(), 80);
    EXPECT_EQ(parseUrl("https://h").url.effectivePort(), 443);
    EXPECT_EQ(parseUrl("h", "rtsp").url.effectivePort(), 554);
    EXPECT_EQ(parseUrl("rtsps://h").url.effectivePort(), 322);
    EXPECT_EQ(parseUrl("rtsp://h:8554").url.effectivePort(), 8554);
    EXPECT_EQ(defaultPort("gopher"), 0);
}

TEST(Url, formatsWithAndWithoutCredentials)
{
    const Url url = parseUrl("http://admin:p%40s:%20@[2001:db8::1]:81/x?y").url;
    EXPECT_EQ(url.authority(), "[2001:db8::1]:81");
    EXPECT_EQ(formatWithoutCredentials(url), "http://[2001:db8::1]:81/x?y");
    EXPECT_EQ(formatWithCredentials(url), "http://admin:p%40s%3A%20@[2001:db8::1]:81/x?y");
    const Url again = parseUrl(formatWithCredentials(url)).url;
    EXPECT_EQ(again.password, "p@s: ");
    EXPECT_EQ(formatWithCredentials(parseUrl("h").url), "http://h");
}

TEST(Url, takesCredentialsOutOfAnyText)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"http://admin:secret@host/path", "http://host/path"},
        {"admin:secret@host", "host"},
        {"rtsp://host/user@place/x", "rtsp://host/user@place/x"},
        {"http://admin:sec/ret@host:80", "http://host:80"},
        {"http://admin:sec ret@host", "http://host"},
        {"ftp://admin:secret@host", "ftp://host"},
        {"http://admin:secret@", "http://"},
        {"http://admin:s@cr#t@host", "http://host"},
        {"host", "host"},
        {"", ""},
        {"admin:secret@camera/live?source=rtsp://other", "camera/live?source=rtsp://other"},
        {"admin:secret@camera://live", "camera://live"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlWithoutCredentials(c.text), c.shown) << c.text;
}

TEST(Url, encodesAndDecodesPercent)
{
    EXPECT_EQ(percentSafe("rtsp://h/a b\r\n\xc3\xa4%20\"?x"), "rtsp://h/a%20b%0D%0A%C3%A4%20\"?x");
    EXPECT_EQ(percentEncode("aZ09-._~/@:%"), "aZ09-._~%2F%40%3A%25");
    EXPECT_EQ(percentDecode("%41%4g%%34%"), "A%4g%4%");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(percentDecode(percentEncode(all)), all);
}
}  // namespace Tavro8::wire
