#include "DeviceAddress.h"

#include <gtest/gtest.h>

namespace Host
{
namespace
{
TEST(DeviceAddress, keepsWhatTheUserWrote)
{
    for (const char* text : {"http://admin:geheim@192.0.2.1:8080", "192.0.2.1", "camera:80", "[2001:db8::1]:80",
                             "https://camera", "http://admin@camera", "http://:@camera", "admin:a%40b@camera", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DeviceAddress(text).complete(), text);
    }
}

TEST(DeviceAddress, masksThePasswordWhateverItHolds)
{
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"http://admin:geheim@camera:80", "http://admin:***@camera:80"},
        {"http://admin:p@ss@camera", "http://admin:***@camera"},
        {"http://admin:a/b:c@camera", "http://admin:***@camera"},
        {"http://admin:http://x@camera", "http://admin:***@camera"},
        {"admin:geheim@camera", "admin:***@camera"},
        {"http://admin:@camera", "http://admin:***@camera"},
        {"http://admin@camera", "http://admin@camera"},
        {"http://camera:80", "http://camera:80"},
        {"http://admin:top secret@camera", "http://admin:***@camera"},
        {"http://admin:it's-secret@camera", "http://admin:***@camera"},
        {"http://admin@camera/geheim", "http://admin@camera"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceAddress(c.text).masked(), c.masked);
    }
}

TEST(DeviceAddress, showsNothingThatStandsWhereThePortBelongs)
{
    const struct {
        const char* text;
        const char* masked;
        const char* misplaced;
    } cases[] = {
        {"http://admin:geheim", "http://admin:***", "geheim"},
        {"admin:geheim", "admin:***", "geheim"},
        {"admin:ge:heim", "admin:***", "ge:heim"},
        {"http://admin:ge/heim?x", "http://admin:***", "ge/heim?x"},
        {"http://admin:12345678", "http://admin:***", "12345678"},
        {"http:admin:geheim", "http:***", "admin:geheim"},
        {"http://a:b@admin:geheim", "http://a:***@admin:***", "geheim"},
        {"http://[2001:db8::1]:geheim", "http://[2001:db8::1]:***", "geheim"},
        {"fee:dad:cafe", "fee:***", "dad:cafe"},
        {"camera:0", "camera:***", "0"},
        {"camera:", "camera:***", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DeviceAddress address(c.text);
        EXPECT_FALSE(address.hasUsablePort());
        EXPECT_EQ(address.masked(), c.masked);
        EXPECT_EQ(address.getMisplaced(), c.misplaced);
    }
}

TEST(DeviceAddress, takesEveryPortThatThereIs)
{
    for (const char* text :
         {"camera", "camera:1", "http://a:b@camera:65535/path", "[2001:db8::1]:80", "[::1]", "::1", "2001:db8::1%eth0",
          "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:192.0.2.1", " camera:80 \r\n", " ", ""}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(DeviceAddress(text).hasUsablePort());
        EXPECT_EQ(DeviceAddress(text).getMisplaced(), "");
    }
}

TEST(DeviceAddress, takesAPasswordPercentEncoded)
{
    DeviceAddress address("http://admin@camera:8080");
    EXPECT_FALSE(address.hasPassword());
    address.setPassword("p@ss:%/ \xC3\xA4~-._");
    EXPECT_TRUE(address.hasPassword());
    EXPECT_EQ(address.complete(), "http://admin:p%40ss%3A%25%2F%20%C3%A4~-._@camera:8080");
    EXPECT_EQ(address.masked(), "http://admin:***@camera:8080");
}

TEST(DeviceAddress, knowsWhetherThereIsAUser)
{
    EXPECT_TRUE(DeviceAddress("admin@camera").hasUser());
    EXPECT_FALSE(DeviceAddress("camera").hasUser());
    EXPECT_FALSE(DeviceAddress("http://camera").hasPassword());
    EXPECT_TRUE(DeviceAddress("http://admin:@camera").hasPassword());
}

TEST(DeviceAddress, givesTheHostAloneAsUrlsWantIt)
{
    const struct {
        const char* text;
        const char* host;
    } cases[] = {
        {"http://admin:geheim@camera:80/path", "camera"},
        {"192.0.2.1", "192.0.2.1"},
        {"https://192.0.2.1:443", "192.0.2.1"},
        {"http://[2001:db8::1]:80", "[2001:db8::1]"},
        {"2001:db8::1", "[2001:db8::1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceAddress(c.text).hostName(), c.host);
    }
}

}  // namespace
}  // namespace Host
