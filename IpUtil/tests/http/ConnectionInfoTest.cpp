#include <IpUtil/ConnectionInfo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
using namespace Tavro8::asio;
using testing::HasSubstr;
using testing::Not;

TEST(ConnectionInfo, readsEveryFormOfADeviceAddress)
{
    const struct {
        const char* address;
        const char* host;
        unsigned port;
        bool secure;
        const char* user;
        const char* password;
    } cases[] = {
        {"192.0.2.10", "192.0.2.10", 80, false, "", ""},
        {"camera.example", "camera.example", 80, false, "", ""},
        {"192.0.2.10:8080", "192.0.2.10", 8080, false, "", ""},
        {"http://192.0.2.10", "192.0.2.10", 80, false, "", ""},
        {"http://192.0.2.10/", "192.0.2.10", 80, false, "", ""},
        {"https://192.0.2.10", "192.0.2.10", 443, true, "", ""},
        {"HTTPS://192.0.2.10:444", "192.0.2.10", 444, true, "", ""},
        {"http://admin:secret@192.0.2.10:81", "192.0.2.10", 81, false, "admin", "secret"},
        {"admin:secret@192.0.2.10", "192.0.2.10", 80, false, "admin", "secret"},
        {"http://a%40b:p%3Aq%2F%25@host", "host", 80, false, "a@b", "p:q/%"},
        {"http://admin:p@ss@host", "host", 80, false, "admin", "p@ss"},
        {"http://[2001:db8::1]:8080", "2001:db8::1", 8080, false, "", ""},
        {"[2001:db8::1]", "2001:db8::1", 80, false, "", ""},
        {"  192.0.2.10  ", "192.0.2.10", 80, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto info = parseConnectionInfo(c.address);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->host, c.host);
        EXPECT_EQ(info->port, c.port);
        EXPECT_EQ(info->secure, c.secure);
        EXPECT_EQ(info->user, c.user);
        EXPECT_EQ(info->password, c.password);
        EXPECT_EQ(info->mode, ConnectionMode::standard);
        EXPECT_NE(info->digestMemory, nullptr);
    }
}

TEST(ConnectionInfo, refusesAnUnusableAddressWithAReasonThatShowsNoPassword)
{
    const char* const addresses[] = {
        "",
        " \t ",
        "http://",
        "http://admin:secret@",
        "http://admin:secret@host:0",
        "http://admin:secret@host:65536",
        "http://admin:secret@host:port",
        "http://admin:secret@two words",
        "ftp://admin:secret@host",
        "rtsp://admin:secret@host",
        "http://admin:secret@[::1",
        "http://admin:secret@ho\nst",
    };
    for (const char* const address : addresses) {
        SCOPED_TRACE(address);
        std::string reason;
        EXPECT_EQ(parseConnectionInfo(address, &reason), nullptr);
        EXPECT_FALSE(reason.empty());
        EXPECT_THAT(reason, Not(HasSubstr("secret")));
        EXPECT_THAT(reason, Not(HasSubstr("admin")));
        EXPECT_EQ(parseConnectionInfo(address), nullptr);
    }
}

TEST(ConnectionInfo, namesTheSchemesThatItTakesWhenTheAddressHasAnother)
{
    for (const char* const address : {"ftp://host", "rtsp://host", "rtsps://host:322", "://host"}) {
        SCOPED_TRACE(address);
        std::string reason;
        EXPECT_EQ(parseConnectionInfo(address, &reason), nullptr);
        EXPECT_EQ(reason, "The address does not begin with http:// or https://.");
    }
}

TEST(ConnectionInfo, changesThePortInACopy)
{
    const auto info = parseConnectionInfo("http://admin:secret@192.0.2.10");
    info->mode = ConnectionMode::alternative;
    const auto changed = changePort(info, 554);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(info->port, 80);
    EXPECT_EQ(changed->port, 554);
    EXPECT_EQ(changed->host, "192.0.2.10");
    EXPECT_EQ(changed->user, "admin");
    EXPECT_EQ(changed->password, "secret");
    EXPECT_EQ(changed->mode, ConnectionMode::alternative);
    EXPECT_NE(changed->digestMemory, info->digestMemory);
    EXPECT_EQ(changePort(nullptr, 554), nullptr);
}

TEST(ConnectionInfo, sharesWhatIsKnownOfTheAuthenticationBetweenDescriptionsOfOneDevice)
{
    const auto first = parseConnectionInfo("http://admin:secret@192.0.2.10:8080");
    EXPECT_EQ(parseConnectionInfo("admin:secret@192.0.2.10:8080")->digestMemory, first->digestMemory);
    const auto changed = changePort(parseConnectionInfo("admin:secret@192.0.2.10"), 8080);
    EXPECT_EQ(changed->digestMemory, first->digestMemory);

    const char* const others[] = {
        "http://admin:secret@192.0.2.11:8080",  "http://admin:secret@192.0.2.10:8081",
        "https://admin:secret@192.0.2.10:8080", "http://other:secret@192.0.2.10:8080",
        "http://admin:other@192.0.2.10:8080",
    };
    for (const char* const other : others) {
        SCOPED_TRACE(other);
        EXPECT_NE(parseConnectionInfo(other)->digestMemory, first->digestMemory);
    }
}

TEST(ConnectionInfo, describesTheEndpointWithoutCredentials)
{
    EXPECT_EQ(describeEndpoint(*parseConnectionInfo("http://admin:secret@192.0.2.10")), "192.0.2.10:80");
    EXPECT_EQ(describeEndpoint(*parseConnectionInfo("https://[2001:db8::1]")), "[2001:db8::1]:443");
}
}  // namespace
