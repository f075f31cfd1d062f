#include "HostFixture.h"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Host
{
namespace
{
using testing::HasSubstr;
using testing::Not;

class Live : public testing::Test, protected HostFixture {
protected:
    std::string file(const std::string& name) const { return (directory / name).string(); }

    /// What ffprobe says of a file, one "name=value" a line.
    std::string probe(const std::string& name)
    {
        return runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                           "stream=codec_name,width,height,nb_read_frames,sample_rate", "-of", "default", file(name)})
            .output();
    }

    /// Every frame of the file can be decoded and none is out of order.
    void expectDecodable(const std::string& name)
    {
        const ChildProcess& ffmpeg = runProgram({"ffmpeg", "-v", "error", "-i", file(name), "-f", "null", "-"});
        EXPECT_EQ(status, 0) << name;
        EXPECT_EQ(ffmpeg.all(), "") << name;
    }

    /// Records the device whose codec changes twice, to files of that ending.
    void recordsEachCodecToAFileOfItsOwn(const std::string& ending);
};

TEST_F(Live, recordsPicturesAndSoundToMp4AndSavesAPicture)
{
    const ChildProcess& host = run({"--json", "--device", "http://admin:geheim@camera", "live", "--seconds", "1.2",
                                    "--audio", "--output", file("a.mp4"), "--snapshot", file("a.png")});
    EXPECT_EQ(status, 0) << host.errors();
    const Json::Value summary = getEvent("summary");
    EXPECT_GE(summary["frames"].asUInt(), 25U);
    EXPECT_GE(summary["keyFrames"].asUInt(), 1U);
    EXPECT_EQ(summary["codec"], "h264");
    EXPECT_EQ(summary["width"], 160);
    EXPECT_EQ(summary["height"], 120);
    EXPECT_GT(summary["bytes"].asUInt(), 1000U);
    EXPECT_EQ(summary["lost"], 0);
    EXPECT_EQ(summary["reconnects"], 0);
    EXPECT_EQ(summary["droppedFrames"], 0);
    EXPECT_GE(summary["seconds"].asDouble(), 1.2);
    EXPECT_GT(summary["cpuSeconds"].asDouble(), 0);
    EXPECT_GT(summary["residentBytes"].asUInt64(), 1000000U);
    EXPECT_GE(summary["audioFrames"].asUInt(), 25U);
    EXPECT_EQ(summary["audioCodec"], "g711u");
    EXPECT_EQ(summary["output"], file("a.mp4"));
    EXPECT_EQ(summary["snapshot"], file("a.png"));
    EXPECT_THAT(host.all(), Not(HasSubstr("geheim")));

    const std::string streams = probe("a.mp4");
    EXPECT_THAT(streams, HasSubstr("codec_name=h264\nwidth=160\nheight=120\nnb_read_frames=" +
                                   summary["frames"].asString() + "\n"));
    EXPECT_THAT(streams, HasSubstr("codec_name=aac\nsample_rate=8000\n"));
    expectDecodable("a.mp4");
    EXPECT_THAT(probe("a.png"), HasSubstr("codec_name=png\nwidth=160\nheight=120\n"));
}

TEST_F(Live, keepsG711InMatroska)
{
    run({"--device", "camera", "live", "--seconds", "0.5", "--audio", "--output", file("a.mkv"), "--snapshot",
         file("a.jpg")});
    EXPECT_EQ(status, 0) << child->errors();
    EXPECT_THAT(child->output(), HasSubstr("H.264 160x120"));
    EXPECT_THAT(child->output(), HasSubstr(file("a.mkv")));
    const std::string streams = probe("a.mkv");
    EXPECT_THAT(streams, HasSubstr("codec_name=h264\n"));
    EXPECT_THAT(streams, HasSubstr("codec_name=pcm_mulaw\nsample_rate=8000\n"));
    expectDecodable("a.mkv");
    EXPECT_THAT(probe("a.jpg"), HasSubstr("codec_name=mjpeg\nwidth=160\nheight=120\n"));
}

TEST_F(Live, reportsStatisticsEverySecond)
{
    run({"--json", "--device", "camera", "live", "--seconds", "1.2"});
    const Json::Value statistics = getEvent("statistics");
    EXPECT_EQ(statistics["frames"], 25);
    EXPECT_EQ(statistics["framesPerSecond"], 25.0);
    EXPECT_EQ(statistics["lost"], 0);
    EXPECT_GT(statistics["cpuSeconds"].asDouble(), 0);
    EXPECT_GT(statistics["residentBytes"].asUInt64(), 1000000U);
}

TEST_F(Live, reportsStatisticsOnceAllStreamsHaveToldTheirs)
{
    ChildProcess& host = start({"--json", "--device", "camera", "live", "--seconds", "0", "--count", "8", "--discard"});
    host.awaitOutput("statistics");
    host.signal(SIGINT);
    host.awaitEnd();
    // Each device tells 25 frames more, at a moment of its own.
    const auto events = getEvents();
    ASSERT_FALSE(events.empty());
    const Json::Value& first = events.front();
    EXPECT_EQ(first["event"], "statistics");
    EXPECT_GE(first["frames"].asUInt(), 8U * 25U);
    EXPECT_GE(first["framesPerSecond"].asDouble(), 8 * 25.0);
}

TEST_F(Live, takesTheTransportInAnyCase)
{
    for (const char* transport : {"UDP", "Tcp", "auto"}) {
        const ChildProcess& host =
            run({"--device", "camera", "live", "--seconds", "0.1", "--discard", "--transport", transport});
        EXPECT_EQ(status, 0) << host.errors();
    }
}

TEST_F(Live, tellsOfEachFrameWhenAsked)
{
    run({"--json", "--device", "camera", "live", "--seconds", "0.2", "--frames"});
    EXPECT_EQ(status, 0);
    const auto events = getEvents();
    ASSERT_GE(events.size(), 3U);
    EXPECT_EQ(events[0]["event"], "frame");
    EXPECT_EQ(events[0]["index"], 0);
    EXPECT_EQ(events[0]["codec"], "h264");
    EXPECT_EQ(events[0]["keyFrame"], true);
    EXPECT_EQ(events[1]["index"], 1);
    EXPECT_EQ(events[1]["keyFrame"], false);
    EXPECT_GT(events[1]["timestampMs"].asInt64(), events[0]["timestampMs"].asInt64());
}

TEST_F(Live, beginsANewPartWhenThePictureChangesItsSize)
{
    const ChildProcess& host =
        run({"--json", "--device", "growing", "live", "--seconds", "1.3", "--audio", "--output", file("a.mp4")});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(host.errors(), HasSubstr("the recording goes on in " + file("a-2.mp4")));
    const Json::Value summary = getEvent("summary");
    ASSERT_EQ(summary["parts"].size(), 2U);
    EXPECT_EQ(summary["parts"][1]["file"], file("a-2.mp4"));
    EXPECT_THAT(probe("a.mp4"), HasSubstr("width=160\nheight=120\nnb_read_frames=25\n"));
    EXPECT_THAT(probe("a-2.mp4"), HasSubstr("width=240\nheight=180\n"));
    expectDecodable("a.mp4");
    expectDecodable("a-2.mp4");
}

void Live::recordsEachCodecToAFileOfItsOwn(const std::string& ending)
{
    const ChildProcess& host = run({"--json", "--device", "changing", "live", "--seconds", "1.2", "--audio", "--output",
                                    file("c" + ending), "--snapshot", file("c.png")});
    ASSERT_EQ(status, 0) << host.errors();
    EXPECT_THAT(host.errors(), HasSubstr("the stream changed to H.265 128x96; the recording goes on in " +
                                         file("c-2" + ending) + "\n"));
    EXPECT_THAT(host.errors(), HasSubstr("the stream changed to MJPEG 160x120; the recording goes on in " +
                                         file("c-3" + ending) + "\n"));
    const struct {
        std::string name;
        const char* codec;
        int width;
        const char* probed;
    } parts[] = {{"c" + ending, "h264", 160, "codec_name=h264\nwidth=160\nheight=120\nnb_read_frames=10\n"},
                 {"c-2" + ending, "h265", 128, "codec_name=hevc\nwidth=128\nheight=96\nnb_read_frames=10\n"},
                 {"c-3" + ending, "mjpeg", 160, "codec_name=mjpeg\nwidth=160\nheight=120\n"}};
    const Json::Value summary = getEvent("summary");
    ASSERT_EQ(summary["parts"].size(), 3U);
    ASSERT_EQ(summary["formats"].size(), 3U);
    std::vector<Json::Value> begun;
    for (const Json::Value& event : getEvents())
        if (event["event"] == "part")
            begun.push_back(event);
    ASSERT_EQ(begun.size(), 3U);
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(parts[i].name);
        for (const Json::Value& part : {begun[i], summary["parts"][i]}) {
            EXPECT_EQ(part["file"], file(parts[i].name));
            EXPECT_EQ(part["codec"], parts[i].codec);
            EXPECT_EQ(part["width"], parts[i].width);
            EXPECT_EQ(part["audioCodec"], "g711u");
        }
        EXPECT_EQ(begun[i]["number"].asUInt(), i + 1);
        EXPECT_EQ(summary["formats"][i]["codec"], parts[i].codec);
        EXPECT_EQ(summary["formats"][i]["width"], parts[i].width);
        EXPECT_EQ(summary["parts"][i]["frames"], summary["formats"][i]["frames"]);
        EXPECT_THAT(probe(parts[i].name), HasSubstr(parts[i].probed));
        EXPECT_THAT(probe(parts[i].name), HasSubstr("sample_rate=8000"));
        expectDecodable(parts[i].name);
    }
    EXPECT_EQ(summary["formats"][0]["frames"], 10);
    EXPECT_EQ(summary["output"], file("c" + ending));
    EXPECT_THAT(probe("c.png"), HasSubstr("codec_name=png\nwidth=160\nheight=120\n"));
}

TEST_F(Live, beginsANewPartWhenTheCodecChanges)
{
    recordsEachCodecToAFileOfItsOwn(".mp4");
}

TEST_F(Live, beginsANewPartWhenTheCodecChangesInMatroskaToo)
{
    recordsEachCodecToAFileOfItsOwn(".mkv");
}

TEST_F(Live, tellsEveryCodecThatItHasSeen)
{
    run({"--json", "--device", "changing", "live", "--seconds", "1.2", "--discard"});
    EXPECT_EQ(status, 0);
    const Json::Value statistics = getEvent("statistics");
    EXPECT_EQ(statistics["codec"], "mjpeg");
    ASSERT_EQ(statistics["formats"].size(), 3U);
    EXPECT_EQ(statistics["formats"][0]["codec"], "h264");
    EXPECT_EQ(statistics["formats"][0]["frames"], 10);
    EXPECT_EQ(statistics["formats"][1]["codec"], "h265");
    EXPECT_EQ(statistics["formats"][1]["height"], 96);
    EXPECT_EQ(getEvent("summary")["codec"], "mjpeg");
    EXPECT_TRUE(getEvent("summary")["parts"].isNull());
    run({"--device", "changing", "live", "--seconds", "1"});
    EXPECT_THAT(child->output(),
                HasSubstr("Changes   H.264 160x120 (10 frames), then H.265 128x96 (10 frames), then MJPEG 160x120 ("));
}

TEST_F(Live, countsSoundWithoutAFile)
{
    run({"--json", "--device", "camera", "live", "--seconds", "1.2", "--audio"});
    EXPECT_EQ(status, 0);
    for (const char* name : {"statistics", "summary"}) {
        SCOPED_TRACE(name);
        const Json::Value event = getEvent(name);
        EXPECT_GE(event["audioFrames"].asUInt(), 24U);
        EXPECT_EQ(event["audioBytes"].asUInt(), event["audioFrames"].asUInt() * 320);
        EXPECT_EQ(event["audioCodec"], "g711u");
        EXPECT_EQ(event["audioSampleRate"], 8000);
        EXPECT_EQ(event["audioChannels"], 1);
        EXPECT_EQ(event["audioLost"], 0);
        EXPECT_EQ(event["audioFormats"].size(), 1U);
    }
    run({"--json", "--device", "camera", "live", "--seconds", "0.1"});
    EXPECT_FALSE(getEvent("summary").isMember("audioFrames"));
    run({"--device", "camera", "live", "--seconds", "0.1", "--audio"});
    EXPECT_THAT(child->output(), HasSubstr("Sound     G.711 u-law 8000 Hz, "));
}

TEST_F(Live, goesOnWithoutSoundWhenTheDeviceHasNone)
{
    const ChildProcess& host =
        run({"--json", "--device", "mute", "live", "--seconds", "0.3", "--audio", "--output", file("a.mp4")});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(host.errors(), HasSubstr("going on without sound"));
    EXPECT_EQ(getEvent("summary")["audioFrames"], 0);
    EXPECT_THAT(probe("a.mp4"), Not(HasSubstr("codec_name=aac")));
    expectDecodable("a.mp4");
}

TEST_F(Live, receivesFromManyDevicesAtOnce)
{
    run({"--json", "--device", "camera", "live", "--seconds", "0.5", "--count", "5", "--discard"});
    EXPECT_EQ(status, 0);
    const Json::Value summary = getEvent("summary");
    EXPECT_EQ(summary["streams"], 5);
    EXPECT_EQ(summary["silentStreams"], 0);
    EXPECT_GE(summary["frames"].asUInt(), 5U * 12U);
    EXPECT_GE(summary["keyFrames"].asUInt(), 5U);
}

TEST_F(Live, doesNotCountThePreparationsAsTheCostOfReceiving)
{
    run({"--json", "--device", "tardy", "live", "--seconds", "0.2", "--discard"});
    EXPECT_EQ(status, 0);
    const Json::Value summary = getEvent("summary");
    EXPECT_GE(summary["connectSeconds"].asDouble(), 0.2);
    EXPECT_GE(summary["seconds"].asDouble(), 0.2);
    EXPECT_LT(summary["cpuSeconds"].asDouble(), 0.2) << "that much was spent on the way to the first picture";
}

TEST_F(Live, measuresTheStreamsThatPlayWhenTheDeviceHasTooFewPlaces)
{
    const ChildProcess& host = run(
        {"--json", "--device", "crowded", "--timeout", "0.3", "live", "--seconds", "0.5", "--count", "5", "--discard"});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(host.errors(), HasSubstr("going on without some: no picture arrived in time on 3 of 5 streams: the "
                                         "device refused the stream (result 1025)"));
    const Json::Value summary = getEvent("summary");
    EXPECT_EQ(summary["streams"], 5);
    EXPECT_EQ(summary["silentStreams"], 3);
    EXPECT_GE(summary["frames"].asUInt(), 2U * 12U);
}

TEST_F(Live, saysWhenNoPictureArrives)
{
    const ChildProcess& host = run({"--device", "dark", "live", "--timeout", "0.1", "--output", file("a.mp4")});
    EXPECT_EQ(status, 4);
    EXPECT_THAT(host.errors(), HasSubstr("no picture arrived in time"));
    EXPECT_FALSE(std::filesystem::exists(file("a.mp4")));
}

TEST_F(Live, saysWhyNoPictureArrives)
{
    const std::string reason = "no picture arrived in time: the device refused the stream (result 1025)";
    const ChildProcess& host = run({"--json", "--device", "barred", "live", "--timeout", "0.1"});
    EXPECT_EQ(status, 4);
    EXPECT_THAT(host.errors(), HasSubstr(reason));
    const Json::Value failure = getEvent("failure");
    EXPECT_EQ(failure["code"], 1025);
    EXPECT_THAT(failure["message"].asString(), HasSubstr(reason));
}

TEST_F(Live, saysOnHowManyStreamsNoPictureArrives)
{
    const ChildProcess& host = run({"--device", "barred", "live", "--timeout", "0.1", "--count", "3"});
    EXPECT_EQ(status, 4);
    EXPECT_THAT(host.errors(),
                HasSubstr("no picture arrived in time on 3 of 3 streams: the device refused the stream"));
}

TEST_F(Live, tellsAFailureOfItsOwnWithoutACode)
{
    run({"--json", "--device", "dark", "live", "--timeout", "0.1"});
    EXPECT_EQ(status, 4);
    const Json::Value failure = getEvent("failure");
    EXPECT_THAT(failure["message"].asString(), HasSubstr("no picture arrived in time"));
    EXPECT_FALSE(failure.isMember("code"));
}

TEST_F(Live, saysWhyNoSoundArrives)
{
    const ChildProcess& host = run({"--device", "voiceless", "live", "--seconds", "0.2", "--audio"});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(host.output(), HasSubstr("none arrived: the device offers no such stream (result 1024)"));
}

TEST_F(Live, saysWhenThereIsNoSuchChannel)
{
    const ChildProcess& host = run({"--json", "--device", "camera", "live", "--channel", "1"});
    EXPECT_EQ(status, 4);
    EXPECT_THAT(host.errors(), HasSubstr("channel 1 stream 0 cannot be received"));
    EXPECT_EQ(getEvent("failure")["code"], 7);
}

TEST_F(Live, saysAtOnceThatAFileCannotBeWritten)
{
    for (const char* option : {"--output", "--snapshot"}) {
        const std::string name = file(std::string("absent/a") + (std::string(option) == "--output" ? ".mp4" : ".png"));
        const ChildProcess& host = run({"--device", "silent", "live", option, name});
        EXPECT_EQ(status, 4);
        EXPECT_THAT(host.errors(), HasSubstr("cannot write " + name + ": No such file or directory"));
    }
}

TEST_F(Live, saysThatTheDiskIsFull)
{
    if (!std::filesystem::exists("/dev/full"))
        FAIL() << "this system has no /dev/full to try it with";
    for (const char* name : {"full.mkv", "full.mp4"}) {
        std::filesystem::create_symlink("/dev/full", directory / name);
        const ChildProcess& host =
            run({"--json", "--device", "camera", "live", "--seconds", "0.3", "--output", file(name)});
        EXPECT_EQ(status, 4) << name;
        EXPECT_THAT(host.errors(), HasSubstr("cannot write " + file(name) + ": No space left on device"));
        EXPECT_TRUE(getEvent("summary")["output"].isNull());
    }
}

TEST_F(Live, finishesItsFilesWhenInterrupted)
{
    ChildProcess& host =
        start({"--json", "--device", "camera", "live", "--seconds", "0", "--audio", "--output", file("a.mp4")});
    host.awaitOutput("statistics");
    host.signal(SIGINT);
    EXPECT_EQ(host.awaitEnd(), 130);
    const Json::Value summary = getEvent("summary");
    EXPECT_GE(summary["frames"].asUInt(), 25U);
    EXPECT_THAT(probe("a.mp4"), HasSubstr("nb_read_frames=" + summary["frames"].asString() + "\n"));
    expectDecodable("a.mp4");
}

TEST_F(Live, tellsOfALossAndGoesOn)
{
    const ChildProcess& host = run({"--json", "--device", "flaky", "live", "--seconds", "0.4"});
    EXPECT_EQ(status, 0);
    EXPECT_THAT(host.errors(), HasSubstr("connection lost"));
    EXPECT_THAT(host.errors(), HasSubstr("connected again"));
}
}  // namespace
}  // namespace Host
