#include "HostFixture.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Host
{
namespace
{
using testing::HasSubstr;
using testing::Not;

class Usage : public testing::Test, protected HostFixture {};

TEST_F(Usage, explainsItself)
{
    EXPECT_THAT(run({"--help"}).output(), HasSubstr("Exit status:"));
    EXPECT_EQ(status, 0);
    EXPECT_THAT(run({"live", "--help"}).output(), HasSubstr("--snapshot"));
    EXPECT_EQ(status, 0);
    EXPECT_THAT(run({"--version"}).output(), HasSubstr("kelvo-host "));
    EXPECT_EQ(status, 0);
}

TEST_F(Usage, refusesACommandLineThatItCannotUse)
{
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{}, "name a command: info, live, events, relay, ptz"},
        {{"--device", "camera", "dance"}, "dance"},
        {{"info"}, "name the device: --device http://user:password@host\n"},
        {{"--device", "camera:port", "info"}, "no number from 1 to 65535"},
        {{"--device", "camera", "--bogus", "info"}, "--bogus"},
        {{"--device", "camera", "--channels", "0", "info"}, "--channels"},
        {{"--device", "camera", "--timeout", "soon", "info"}, "--timeout"},
        {{"--device", "camera", "--log-level", "loud", "info"}, "loud"},
        {{"--device", "camera", "--set", "port", "info"}, "KEY=VALUE"},
        {{"--device", "camera", "--model", "absent.json", "info"}, "absent.json"},
        {{"--device", "camera", "live", "--seconds", "-1"}, "--seconds"},
        {{"--device", "camera", "live", "--seconds", "nan"}, "--seconds"},
        {{"--device", "camera", "live", "--transport", "sctp"}, "sctp"},
        {{"--device", "camera", "live", "--output", "a.avi"}, ".mp4 or .mkv"},
        {{"--device", "camera", "live", "--snapshot", "a.gif"}, ".png"},
        {{"--device", "camera", "live", "--count", "0"}, "--count"},
        {{"--device", "camera", "live", "--count", "2", "--output", "a.mp4"}, "--count above 1"},
        {{"--device", "camera", "live", "--discard", "--frames"}, "--discard"},
        {{"--device", "camera", "live", "--sound", "encoding=G.711"}, "give both"},
        {{"--device", "camera", "live", "--audio", "--sound", "encoding=AAC"}, "encoding takes G.711 or u-law"},
        {{"--device", "camera", "dance"}, "`kelvo-host --help`"},
        {{"--device", "camera", "talk"}, "`kelvo-host talk --help`"},
        {{"--device", "camera", "settings", "set"}, "`kelvo-host settings set --help`"},
        {{"--device", "camera", "--timeout", "soon", "live"}, "`kelvo-host live --help`"},
    };
    for (const auto& c : cases) {
        const ChildProcess& host = run(c.arguments);
        SCOPED_TRACE(host.errors());
        EXPECT_EQ(status, 2);
        EXPECT_THAT(host.errors(), HasSubstr(c.reason));
        EXPECT_EQ(host.output(), "");
    }
}

TEST_F(Usage, printsNoPasswordOfAnAddressInTheWrongPlace)
{
    const ChildProcess& host = run({"http://admin:geheim@camera", "info"});
    EXPECT_EQ(status, 2);
    EXPECT_THAT(host.errors(), HasSubstr("http://admin:***@camera"));
    EXPECT_THAT(host.errors(), Not(HasSubstr("geheim")));
}

TEST_F(Usage, printsNoPasswordWhateverTheSlipOfThePen)
{
    environment["KELVO_DEVICE_PASSWORD"] = "in-environment-geheim";
    const std::vector<std::string> commandLines[] = {
        {"--device", "http://admin:geheim", "info"},
        {"--device", "admin:geheim", "info"},
        {"--device", "admin:ge/geheim@x:geheim", "info"},
        {"admin:geheim", "info"},
        {"info", "http://admin:top geheim@127.0.0.1:1"},
        {"info", "http://admin:it's-geheim@127.0.0.1:1"},
        {"info", "http://admin:\"geheim\"@127.0.0.1:1"},
        {"--device", "http://admin:top", "geheim@127.0.0.1", "info"},
        {"--password", "geheim", "--device", "http://admin@camera", "info"},
        {"--password=geheim", "--device", "http://admin@camera", "info"},
        {"-pgeheim", "--device", "http://admin@camera", "info"},
        {"--password-file", "http://admin:top geheim@camera", "--device", "http://admin@camera", "info"},
        {"--timeout", "http://admin:top geheim@camera", "info"},
        {"--set", "http://admin:top geheim@camera", "--device", "camera", "info"},
        {"--model", "in-environment-geheim", "--device", "camera", "info"},
    };
    for (const auto& arguments : commandLines) {
        const ChildProcess& host = run(arguments);
        SCOPED_TRACE(host.errors());
        EXPECT_EQ(status, 2);
        EXPECT_THAT(host.errors(), HasSubstr("kelvo-host: "));
        EXPECT_THAT(host.all(), Not(HasSubstr("geheim")));
    }
}

TEST_F(Usage, failsWhenTheResultsCannotBeWritten)
{
    const std::string command = "exec '" + hostProgram() + "' --repository '" + directory.get().string() +
                                "' --module '" + moduleFile("Sample.ipd").string() +
                                "' --device camera info >/dev/full";
    const ChildProcess& host = runProgram({"sh", "-c", command});
    EXPECT_EQ(status, 4);
    EXPECT_THAT(host.errors(), HasSubstr("standard output"));
}
}  // namespace
}  // namespace Host
