#include "HostFixture.h"

#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Host
{
namespace
{
using testing::HasSubstr;
using testing::Not;

class Info : public testing::Test, protected HostFixture {};

TEST_F(Info, tellsPeopleWhatTheDeviceIs)
{
    const ChildProcess& host = run({"--device", "http://admin:geheim@camera:8080", "info"});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(host.output(), HasSubstr("http://admin:***@camera:8080"));
    EXPECT_THAT(host.output(), HasSubstr("Kind       camera\n"));
    EXPECT_THAT(host.output(), HasSubstr("rtsp://camera:554/channel0/stream2\n"));
    EXPECT_EQ(host.errors(), "");
}

TEST_F(Info, tellsProgramsWhatTheDeviceIs)
{
    const struct {
        const char* host;
        const char* channels;
        unsigned deviceKind;
        const char* kind;
    } cases[] = {
        {"camera", "1", 0, "camera"},
        {"recorder", "2", 1, "recorder"},
        {"multichannel", "4", 1000, "multichannel camera"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        run({"--json", "--channels", c.channels, "--device", c.host, "info"});
        EXPECT_EQ(status, 0);
        ASSERT_EQ(getEvents().size(), 1U);
        const Json::Value event = getEvent("connected");
        EXPECT_EQ(event["deviceKind"].asUInt(), c.deviceKind);
        EXPECT_EQ(event["kind"], c.kind);
        EXPECT_EQ(event["channelCount"].asString(), c.channels);
        EXPECT_EQ(event["rtspPort"], 554);
        EXPECT_EQ(event["urls"].size(), 3 * event["channelCount"].asUInt());
        EXPECT_EQ(event["urls"][1], std::string("rtsp://") + c.host + ":554/channel0/stream1");
    }
}

TEST_F(Info, takesTheCommonOptionsAfterTheCommandToo)
{
    run({"info", "--device", "camera", "--json"});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(getEvent("connected").isNull());
}

TEST_F(Info, writesASettingsRepositoryForTheModule)
{
    run({"--device", "camera", "info"});
    EXPECT_TRUE(std::filesystem::exists(directory / "repository/Kelvo.Uniview/Kelvo.Uniview.rep"));
}

TEST_F(Info, explainsWhyThereIsNoConnection)
{
    const struct {
        const char* device;
        const char* sentence;
        int code;
    } cases[] = {
        {"http://admin:geheim@refusing", "could not connect to http://admin:***@refusing: access denied", 513},
        {"http://admin:geheim@unreachable", "check address, port, user name and password", 256},
        {"late", "cannot be reached", 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const ChildProcess& host = run({"--json", "--device", c.device, "info"});
        EXPECT_EQ(status, 3);
        EXPECT_THAT(host.errors(), HasSubstr(c.sentence));
        ASSERT_EQ(getEvents().size(), 1U);
        const Json::Value failure = getEvent("failure");
        EXPECT_EQ(failure["code"], c.code);
        EXPECT_THAT(failure["message"].asString(), HasSubstr(c.sentence));
        EXPECT_THAT(host.all(), Not(HasSubstr("geheim")));
    }
}

TEST_F(Info, givesUpOnASilentDeviceWhenTheTimeIsOver)
{
    const ChildProcess& host = run({"--device", "silent", "--timeout", "0.05", "info"});
    EXPECT_EQ(status, 3);
    EXPECT_THAT(host.errors(), HasSubstr("no answer in time"));
}

TEST_F(Info, keepsTryingWhenAsked)
{
    run({"--device", "late", "--wait", "info"});
    EXPECT_EQ(status, 0);
    const ChildProcess& host = run({"--device", "refusing", "--wait", "--timeout", "0.2", "info"});
    EXPECT_EQ(status, 3);
    EXPECT_THAT(host.errors(), HasSubstr("access denied"));
}

TEST_F(Info, takesThePasswordFromTheEnvironment)
{
    environment["KELVO_DEVICE_PASSWORD"] = "p@ss:%";
    run({"--device", "http://admin@guarded", "info"});
    EXPECT_EQ(status, 0);
    // The one in the address is more particular than the one for all.
    run({"--device", "http://admin:wrong@guarded", "info"});
    EXPECT_EQ(status, 3);
}

TEST_F(Info, needsNoPasswordOfTheEnvironmentWhenTheAddressNamesNoUser)
{
    environment["KELVO_DEVICE_PASSWORD"] = "p@ss:%";
    const ChildProcess& host = run({"--device", "camera", "info"});
    EXPECT_EQ(status, 0) << host.errors();
    EXPECT_EQ(host.errors(), "");
}

TEST_F(Info, takesThePasswordFromTheFirstLineOfAFile)
{
    environment["KELVO_DEVICE_PASSWORD"] = "wrong";
    const std::string file = (directory / "password").string();
    for (const char* text : {"p@ss:%", "p@ss:%\n", "p@ss:%\r\nmore\n"}) {
        std::ofstream(file) << text;
        run({"--device", "http://admin@guarded", "--password-file", file, "info"});
        EXPECT_EQ(status, 0) << text;
    }
}

TEST_F(Info, refusesAPasswordThatItCannotUse)
{
    const std::string file = (directory / "password").string();
    run({"--device", "http://admin@guarded", "--password-file", file, "info"});
    EXPECT_EQ(status, 2);
    std::ofstream(file) << "p@ss:%";
    run({"--device", "http://admin:x@guarded", "--password-file", file, "info"});
    EXPECT_EQ(status, 2);
    const ChildProcess& host = run({"--device", "guarded", "--password-file", file, "info"});
    EXPECT_EQ(status, 2);
    EXPECT_THAT(host.errors(), HasSubstr("no user name"));
}

TEST_F(Info, printsNoPasswordEvenWhenItLogsEverything)
{
    environment["KELVO_DEVICE_PASSWORD"] = "p@ss:%";
    const char* const devices[] = {"http://admin@guarded", "http://admin:p@ss:%@guarded",
                                   "http://admin:p@ss:%@refusing", "http://admin:p@ss:%@camera"};
    for (const char* device : devices) {
        const ChildProcess& host = run({"--json", "--log-level", "debug", "--device", device, "info"});
        EXPECT_THAT(host.errors(), HasSubstr("debug"));  // the log is there
        EXPECT_THAT(host.all(), Not(HasSubstr("p@ss"))) << device;
        EXPECT_THAT(host.all(), Not(HasSubstr("p%40ss"))) << device;
    }
}

TEST_F(Info, printsNoPasswordFromAFile)
{
    const std::string file = (directory / "password").string();
    std::ofstream(file) << "top it's \"geheim\"";
    const ChildProcess& host =
        run({"--log-level", "debug", "--device", "http://admin@refusing", "--password-file", file, "info"});
    EXPECT_EQ(status, 3);
    EXPECT_THAT(host.all(), Not(HasSubstr("geheim")));
}

TEST_F(Info, endsWhenInterruptedWhileItConnects)
{
    ChildProcess& host = start({"--device", "silent", "--timeout", "60", "--log-level", "debug", "info"});
    host.awaitErrors("CreateDevice");  // it is on its way, and nothing else will end it
    host.signal(SIGTERM);
    EXPECT_EQ(host.awaitEnd(), 130);
    EXPECT_THAT(host.errors(), HasSubstr("interrupted"));
}

TEST_F(Info, endsAtOnceWhenInterruptedTwice)
{
    ChildProcess& host = start({"--device", "stuck", "--json", "info"});
    host.awaitOutput("connected");
    host.signal(SIGINT);
    host.signal(SIGTERM);
    EXPECT_EQ(host.awaitEnd(), 130);
}
}  // namespace
}  // namespace Host
