#include "wire/RtspClientSession.h"

#include "wire/InterleavedParser.h"

#include "WireTestSupport.h"

#include <functional>

namespace Tavro8::wire
{
namespace
{
using Session = RtspClientSession;
using Kind = RtspStepKind;

const std::string url = "rtsp://192.0.2.1:554/media/video1";

RtspSessionConfig plainConfig()
{
    RtspSessionConfig config;
    config.url = url;
    config.credentials = {"admin", "pa:ss"};
    config.cnonce = [] { return std::string("c0ffee"); };
    config.userAgent = "Kelvo/1.0";
    return config;
}

/// A session and the device's side of its conversation, answer by answer.
class Talk {
public:
    explicit Talk(RtspSessionConfig config = plainConfig()) : session(std::move(config)) { step = session.start(); }

    /// The request that is on its way.
    RtspRequest request()
    {
        const auto* sent = std::get_if<Session::Send>(&step);
        EXPECT_NE(sent, nullptr) << "no request on its way";
        if (sent == nullptr)
            return {};
        InterleavedParser parser;
        const Bytes bytes(sent->bytes.begin(), sent->bytes.end());
        ByteView input(bytes);
        const auto result = parser.next(input);
        const auto* message = std::get_if<ReceivedMessage>(&result);
        EXPECT_TRUE(message != nullptr && message->request() != nullptr) << sent->bytes;
        EXPECT_TRUE(input.empty());
        return message != nullptr && message->request() != nullptr ? *message->request() : RtspRequest{};
    }

    Kind kind() const { return std::get<Session::Send>(step).kind; }

    /// Answers the request that is on its way. `headers` are lines such as "Session: 88".
    Talk& answer(unsigned status, const std::vector<std::string>& headers = {}, const std::string& body = {})
    {
        RtspResponse response{status, status == 200 ? "OK" : "Because", {}, body};
        response.headers.add("CSeq", request().headers.get("CSeq"));
        for (const std::string& line : headers) {
            const std::size_t colon = line.find(':');
            response.headers.add(line.substr(0, colon), line.substr(colon + 2));
        }
        step = session.handle(RtspMessage(std::move(response)));
        return *this;
    }

    Talk& toDescribe(const std::string& methods = "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER")
    {
        return answer(200, {"Public: " + methods});
    }

    Talk& toDescribed(const std::string& file = "camera_without_addresses_and_times.sdp")
    {
        toDescribe().answer(200, {}, testing::dataText(file));
        EXPECT_TRUE(is<Session::Described>());
        return *this;
    }

    Talk& toPlaying(const std::string& sessionHeader = "Session: 88;timeout=20")
    {
        toDescribed();
        step = session.setup({{0}});
        answer(200, {sessionHeader, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"});
        answer(200);
        EXPECT_TRUE(is<Session::Playing>());
        return *this;
    }

    template <typename Expected>
    bool is() const
    {
        return std::holds_alternative<Expected>(step);
    }
    Session::Failed failure() const
    {
        EXPECT_TRUE(is<Session::Failed>());
        return is<Session::Failed>() ? std::get<Session::Failed>(step)
                                     : Session::Failed{RtspError::none, Kind::options, 0, {}};
    }

    Session session;
    Session::Step step;
};

std::string header(const RtspRequest& request, std::string_view name)
{
    return std::string(request.headers.get(name));
}

const std::string cameraChallenge = "WWW-Authenticate: Digest realm=\"48ea63000102\", nonce=\"n1\", stale=\"FALSE\"";
}  // namespace

TEST(RtspClientSession, asksStepByStepUntilItPlays)
{
    Talk talk;
    RtspRequest request = talk.request();
    EXPECT_EQ(request.method, "OPTIONS");
    EXPECT_EQ(request.uri, url);
    EXPECT_EQ(header(request, "CSeq"), "1");
    EXPECT_EQ(header(request, "User-Agent"), "Kelvo/1.0");
    EXPECT_FALSE(request.headers.contains("Require"));

    request = talk.toDescribe().request();
    EXPECT_EQ(request.method, "DESCRIBE");
    EXPECT_EQ(header(request, "Accept"), "application/sdp");
    EXPECT_EQ(header(request, "CSeq"), "2");

    talk.answer(200, {"Content-Base: rtsp://10.0.0.7/media/video1"},
                testing::dataText("camera_without_addresses_and_times.sdp"));
    ASSERT_TRUE(talk.is<Session::Described>());
    EXPECT_EQ(talk.session.state(), Session::State::described);
    EXPECT_EQ(talk.session.description().media.size(), 2U);

    talk.step = talk.session.setup({{0}, {1}});
    request = talk.request();
    EXPECT_EQ(request.method, "SETUP");
    EXPECT_EQ(request.uri, url + "/trackID=1");
    EXPECT_EQ(header(request, "Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
    EXPECT_FALSE(request.headers.contains("Session"));

    request = talk.answer(200, {"Session: 88;timeout=20", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"}).request();
    EXPECT_EQ(request.uri, url + "/trackID=2");
    EXPECT_EQ(header(request, "Transport"), "RTP/AVP/TCP;unicast;interleaved=2-3");
    EXPECT_EQ(header(request, "Session"), "88");

    request = talk.answer(200, {"Session: 88", "Transport: RTP/AVP/TCP;unicast;interleaved=2-3"}).request();
    EXPECT_EQ(request.method, "PLAY");
    EXPECT_EQ(request.uri, url);
    EXPECT_EQ(header(request, "Session"), "88");
    EXPECT_FALSE(request.headers.contains("Range"));

    talk.answer(200, {"RTP-Info: url=rtsp://10.0.0.7/media/video1/trackID=2;seq=7;rtptime=70,"
                      "url=rtsp://10.0.0.7/media/video1/trackID=1;seq=9;rtptime=90"});
    ASSERT_TRUE(talk.is<Session::Playing>());
    EXPECT_EQ(talk.session.state(), Session::State::playing);
    const auto& tracks = talk.session.tracks();
    ASSERT_EQ(tracks.size(), 2U);
    EXPECT_EQ(tracks[0].mediaIndex, 0U);
    EXPECT_EQ(tracks[0].channels, (ChannelPair{0, 1}));
    EXPECT_EQ(tracks[0].firstSequenceNumber, 9);
    EXPECT_EQ(tracks[0].firstRtpTimestamp, 90U);
    EXPECT_EQ(tracks[1].channels, (ChannelPair{2, 3}));
    EXPECT_EQ(tracks[1].firstSequenceNumber, 7);
    EXPECT_EQ(talk.session.sessionId(), "88");
    EXPECT_EQ(talk.session.keepAliveInterval(), std::chrono::seconds(10)) << "the later answer named no timeout";
}

TEST(RtspClientSession, matchesRtpInfoByPathOrByBeingTheOnlyTrack)
{
    const auto playedWith = [](const std::string& rtpInfo, std::vector<RtspTrackRequest> tracks) {
        Talk talk;
        talk.toDescribed();
        const std::size_t count = tracks.size();
        talk.step = talk.session.setup(std::move(tracks));
        for (std::size_t i = 0; i < count; ++i)
            talk.answer(200, {"Session: 1"});
        talk.answer(200, {"RTP-Info: " + rtpInfo});
        return talk.session.tracks();
    };
    EXPECT_EQ(playedWith("url=rtsp://other/some/thing;seq=5", {{0}})[0].firstSequenceNumber, 5);
    EXPECT_EQ(playedWith("url=;seq=5", {{0}})[0].firstSequenceNumber, 5);
    const auto two = playedWith("url=trackID=2;seq=6,url=rtsp://other/some/thing;seq=5,url=;seq=4", {{0}, {1}});
    EXPECT_FALSE(two[0].firstSequenceNumber);
    EXPECT_EQ(two[1].firstSequenceNumber, 6);
}

TEST(RtspClientSession, takesTheChannelsThatTheDeviceNames)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0}, {1}});
    talk.answer(200, {"Session: 88", "Transport: RTP/AVP;unicast;interleaved=4-5;ssrc=12"});
    talk.answer(200, {"Session: 88"});
    talk.answer(200);
    ASSERT_EQ(talk.session.tracks().size(), 2U);
    EXPECT_EQ(talk.session.tracks()[0].channels, (ChannelPair{4, 5}));
    EXPECT_TRUE(talk.session.tracks()[0].transport.tcp);
    EXPECT_EQ(talk.session.tracks()[0].transport.ssrc, 0x12U);
    EXPECT_EQ(talk.session.tracks()[1].channels, (ChannelPair{2, 3}));
}

TEST(RtspClientSession, asksForUdpPortsWhenGiven)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}}});
    EXPECT_EQ(header(talk.request(), "Transport"), "RTP/AVP;unicast;client_port=5000-5001");
    talk.answer(200, {"Session: 88", "Transport: RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971"});
    talk.answer(200);
    ASSERT_TRUE(talk.is<Session::Playing>());
    EXPECT_EQ(talk.session.tracks()[0].transport.serverPort, (PortPair{6970, 6971}));
}

TEST(RtspClientSession, refusesATransportThatWasNotAskedFor)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0}});
    talk.answer(200, {"Session: 88", "Transport: RTP/AVP;unicast;client_port=5000-5001"});
    EXPECT_EQ(talk.failure().error, RtspError::unsupportedTransport);
}

TEST(RtspClientSession, asksInTheOtherWayWhereTheDeviceRefusesTheFirst)
{
    const std::string udp = "RTP/AVP;unicast;client_port=5000-5001";
    const std::string tcp = "RTP/AVP/TCP;unicast;interleaved=0-1";
    const struct {
        RtspTransportOrder order;
        std::string first, second, third;
    } cases[] = {
        {RtspTransportOrder::udpThenInterleaved, udp, tcp, "RTP/AVP/TCP;unicast;interleaved=2-3"},
        {RtspTransportOrder::interleavedThenUdp, tcp, udp, "RTP/AVP;unicast;client_port=5002-5003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Talk talk;
        talk.toDescribed();
        talk.step =
            talk.session.setup({{0, true, PortPair{5000, 5001}, c.order}, {1, true, PortPair{5002, 5003}, c.order}});
        EXPECT_EQ(header(talk.request(), "Transport"), c.first);
        talk.answer(461);
        EXPECT_EQ(talk.request().method, "SETUP");
        EXPECT_TRUE(talk.request().uri.ends_with("trackID=1"));
        EXPECT_EQ(header(talk.request(), "Transport"), c.second);
        talk.answer(200, {"Session: 88", "Transport: " + c.second});
        EXPECT_EQ(header(talk.request(), "Transport"), c.third) << "what is known by now is not asked again";
        talk.answer(200, {"Session: 88", "Transport: " + c.third}).answer(200);
        ASSERT_TRUE(talk.is<Session::Playing>());
        for (const RtspTrack& track : talk.session.tracks()) {
            EXPECT_EQ(track.transport.tcp, c.second == tcp);
            EXPECT_TRUE(track.refusedOther);
        }
    }
}

TEST(RtspClientSession, staysWithTheTransportThatTheDeviceAccepts)
{
    for (const auto order : {RtspTransportOrder::udpThenInterleaved, RtspTransportOrder::interleavedThenUdp}) {
        Talk talk;
        talk.toDescribed();
        talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}, order}});
        talk.answer(200, {"Session: 88"}).answer(200);
        ASSERT_TRUE(talk.is<Session::Playing>());
        EXPECT_EQ(talk.session.tracks()[0].transport.tcp, order == RtspTransportOrder::interleavedThenUdp);
        EXPECT_FALSE(talk.session.tracks()[0].refusedOther);
    }
}

TEST(RtspClientSession, endsWhenEveryTransportIsRefused)
{
    for (const bool optional : {false, true}) {
        Talk talk;
        talk.toDescribed();
        talk.step = talk.session.setup({{0, optional, PortPair{5000, 5001}, RtspTransportOrder::udpThenInterleaved}});
        talk.answer(461).answer(461);
        EXPECT_EQ(talk.failure().error, RtspError::unsupportedTransport);
        EXPECT_EQ(talk.failure().status, 461U);
    }
}

TEST(RtspClientSession, asksInTheOtherWayWhateverTheFirstSetupIsRefusedWith)
{
    for (const unsigned status : {400U, 405U, 406U, 415U, 451U, 455U, 459U, 461U, 462U, 499U, 501U}) {
        SCOPED_TRACE(status);
        Talk talk;
        talk.toDescribed();
        talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}, RtspTransportOrder::udpThenInterleaved}});
        EXPECT_EQ(header(talk.answer(status).request(), "Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
        talk.answer(200, {"Session: 88", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"}).answer(200);
        ASSERT_TRUE(talk.is<Session::Playing>());
        EXPECT_TRUE(talk.session.tracks()[0].refusedOther);
    }
}

TEST(RtspClientSession, asksInTheOtherWayOnlyWhenTheTransportMayBeTheReason)
{
    for (const unsigned status : {302U, 401U, 403U, 404U, 453U, 454U, 500U, 503U, 551U}) {
        SCOPED_TRACE(status);
        RtspSessionConfig config = plainConfig();
        config.credentials = {};
        Talk talk(std::move(config));
        talk.toDescribed();
        talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}, RtspTransportOrder::udpThenInterleaved}});
        EXPECT_EQ(talk.answer(status).failure().status, status);
    }
}

TEST(RtspClientSession, takesOtherRefusalsForTheTransportsOnlyWhereAnOrderAllowsIt)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}}});
    EXPECT_EQ(talk.answer(400).failure().error, RtspError::requestRefused);
}

TEST(RtspClientSession, leavesALaterTrackOutThatIsRefusedForAnotherReason)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0, true, PortPair{5000, 5001}, RtspTransportOrder::udpThenInterleaved},
                                    {1, true, PortPair{5002, 5003}, RtspTransportOrder::udpThenInterleaved}});
    talk.answer(200, {"Session: 88", "Transport: RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971"});
    EXPECT_EQ(talk.answer(400).request().method, "PLAY");
}

TEST(RtspClientSession, followsADeviceThatAnswersPortsWithChannels)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}, RtspTransportOrder::udpThenInterleaved}});
    talk.answer(200, {"Session: 88", "Transport: RTP/AVP/TCP;unicast;interleaved=6-7"}).answer(200);
    ASSERT_TRUE(talk.is<Session::Playing>());
    EXPECT_EQ(talk.session.tracks()[0].channels, (ChannelPair{6, 7}));
    EXPECT_TRUE(talk.session.tracks()[0].refusedOther);
}

TEST(RtspClientSession, asksInTheOtherWayWhenTheAnswerNamesWhatCannotBeReceived)
{
    const struct {
        RtspTransportOrder order;
        const char* answer;
        const char* asked;
    } cases[] = {
        {RtspTransportOrder::udpThenInterleaved, "RTP/AVP;multicast;port=7000-7001",
         "RTP/AVP/TCP;unicast;interleaved=0-1"},
        {RtspTransportOrder::interleavedThenUdp, "RTP/AVP;unicast;server_port=7000-7001",
         "RTP/AVP;unicast;client_port=5000-5001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Talk talk;
        talk.toDescribed();
        talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}, c.order}});
        talk.answer(200, {"Session: 88", std::string("Transport: ") + c.answer});
        EXPECT_EQ(header(talk.request(), "Transport"), c.asked);
        EXPECT_EQ(header(talk.request(), "Session"), "88");
    }
}

TEST(RtspClientSession, asksForPortsOfOneTrackAndChannelsOfAnother)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0, false, PortPair{5000, 5001}}, {1}});
    talk.answer(200, {"Session: 88", "Transport: RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971"});
    EXPECT_EQ(header(talk.request(), "Transport"), "RTP/AVP/TCP;unicast;interleaved=2-3");
}

TEST(RtspClientSession, answersADigestChallengeOnceAndThenEachRequestAtOnce)
{
    Talk talk;
    talk.toDescribe();
    EXPECT_FALSE(talk.request().headers.contains("Authorization"));
    RtspRequest request = talk.answer(401, {cameraChallenge}).request();
    EXPECT_EQ(talk.kind(), Kind::describe);
    EXPECT_EQ(request.method, "DESCRIBE");
    EXPECT_EQ(header(request, "CSeq"), "3");
    EXPECT_EQ(header(request, "Accept"), "application/sdp");
    EXPECT_TRUE(header(request, "Authorization").starts_with("Digest username=\"admin\", realm=\"48ea63000102\""));
    EXPECT_NE(header(request, "Authorization").find("uri=\"" + url + '"'), std::string::npos);

    talk.answer(200, {}, testing::dataText("camera_without_addresses_and_times.sdp"));
    talk.step = talk.session.setup({{0}});
    request = talk.request();
    EXPECT_NE(header(request, "Authorization").find("uri=\"" + url + "/trackID=1\""), std::string::npos);

    // The device challenges again at SETUP, with a new nonce.
    request = talk.answer(401, {"WWW-Authenticate: Digest realm=\"48ea63000102\", nonce=\"n2\""}).request();
    EXPECT_EQ(request.method, "SETUP");
    EXPECT_EQ(header(request, "Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
    EXPECT_EQ(request.headers.all("Authorization").size(), 1U);
    EXPECT_NE(header(request, "Authorization").find("nonce=\"n2\""), std::string::npos);
    talk.answer(200, {"Session: 1"}).answer(200);
    EXPECT_TRUE(talk.is<Session::Playing>());
}

TEST(RtspClientSession, saysWhyItIsNotLetIn)
{
    Talk wrong;
    wrong.answer(401, {cameraChallenge}).answer(401, {cameraChallenge});
    EXPECT_EQ(wrong.failure().error, RtspError::wrongCredentials);
    EXPECT_EQ(wrong.failure().status, 401U);

    Talk alwaysNew;
    alwaysNew.answer(401, {cameraChallenge});
    alwaysNew.answer(401, {"WWW-Authenticate: Digest realm=\"48ea63000102\", nonce=\"n2\""});
    EXPECT_EQ(alwaysNew.failure().error, RtspError::wrongCredentials);

    Talk unknown;
    EXPECT_EQ(unknown.answer(401, {"WWW-Authenticate: Negotiate"}).failure().error, RtspError::authenticationUnknown);
    Talk bare;
    EXPECT_EQ(bare.answer(401).failure().error, RtspError::authenticationUnknown);

    RtspSessionConfig config = plainConfig();
    config.credentials = {};
    Talk anonymous(config);
    EXPECT_EQ(anonymous.answer(401, {cameraChallenge}).failure().error, RtspError::authenticationMissing);
}

TEST(RtspClientSession, tellsTheRefusalsApart)
{
    const struct {
        unsigned status;
        RtspError error;
    } cases[] = {
        {301, RtspError::redirected},         {302, RtspError::redirected},
        {400, RtspError::requestRefused},     {403, RtspError::forbidden},
        {404, RtspError::notFound},           {453, RtspError::notEnoughBandwidth},
        {454, RtspError::sessionNotFound},    {461, RtspError::unsupportedTransport},
        {500, RtspError::serverError},        {503, RtspError::serviceUnavailable},
        {551, RtspError::optionNotSupported}, {999, RtspError::requestRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Talk atDescribe;
        atDescribe.toDescribe().answer(c.status);
        EXPECT_EQ(atDescribe.failure().error, c.error);
        EXPECT_EQ(atDescribe.failure().kind, Kind::describe);
        EXPECT_EQ(atDescribe.failure().status, c.status);
        EXPECT_EQ(atDescribe.failure().reason, "Because");
        EXPECT_EQ(atDescribe.session.state(), Session::State::failed);

        Talk atSetup;
        atSetup.toDescribed();
        atSetup.step = atSetup.session.setup({{0}});
        EXPECT_EQ(atSetup.answer(c.status).failure().error, c.error);

        Talk atPlay;
        atPlay.toDescribed();
        atPlay.step = atPlay.session.setup({{0}});
        EXPECT_EQ(atPlay.answer(200, {"Session: 1"}).answer(c.status).failure().error, c.error);
        EXPECT_EQ(atPlay.failure().kind, Kind::play);
    }
}

TEST(RtspClientSession, goesOnWhenTheDeviceDoesNotKnowOptions)
{
    for (const unsigned status : {400U, 404U, 405U, 501U}) {
        Talk talk;
        EXPECT_EQ(talk.answer(status).request().method, "DESCRIBE") << status;
    }
    Talk busy;
    EXPECT_EQ(busy.answer(503).failure().error, RtspError::serviceUnavailable);
    Talk moved;
    EXPECT_EQ(moved.answer(302, {"Location: rtsp://elsewhere/"}).failure().error, RtspError::redirected);
}

TEST(RtspClientSession, refusesADescriptionThatIsNone)
{
    for (const char* body : {"", "<html></html>"}) {
        Talk talk;
        talk.toDescribe().answer(200, {}, body);
        EXPECT_EQ(talk.failure().error, RtspError::badDescription);
        EXPECT_FALSE(talk.failure().reason.empty());
    }
}

TEST(RtspClientSession, needsATrack)
{
    for (const std::vector<RtspTrackRequest>& none : {std::vector<RtspTrackRequest>{}, {{7}}}) {
        Talk talk;
        talk.toDescribed();
        talk.step = talk.session.setup(none);
        EXPECT_EQ(talk.failure().error, RtspError::noTracks);
    }
}

TEST(RtspClientSession, leavesARefusedOptionalTrackOut)
{
    Talk talk;
    talk.toDescribed();
    talk.step = talk.session.setup({{0}, {1, true, {}}});
    talk.answer(200, {"Session: 1"});
    EXPECT_EQ(talk.answer(404).request().method, "PLAY");
    talk.answer(200);
    ASSERT_EQ(talk.session.tracks().size(), 1U);

    Talk nothingLeft;
    nothingLeft.toDescribed();
    nothingLeft.step = nothingLeft.session.setup({{1, true, {}}});
    EXPECT_EQ(nothingLeft.answer(461).failure().error, RtspError::unsupportedTransport);
    EXPECT_EQ(nothingLeft.failure().status, 461U);
}

TEST(RtspClientSession, keepsAliveAtHalfOfTheTimeoutAndThirtySecondsAtMost)
{
    const struct {
        const char* header;
        int milliseconds;
    } cases[] = {
        {"Session: 88;timeout=20", 10000},         {"Session: 88", 30000},
        {"Session: 88;timeout=600", 30000},        {"Session: 88;timeout=1", 500},
        {"Session: 88;timeout=3", 1500},           {"Session: 88;timeout=0", 30000},
        {"Session: 88;timeout=4294967295", 30000},
    };
    for (const auto& c : cases) {
        Talk talk;
        talk.toPlaying(c.header);
        EXPECT_EQ(talk.session.keepAliveInterval(), std::chrono::milliseconds(c.milliseconds)) << c.header;
    }
}

TEST(RtspClientSession, keepsAliveByWhatTheDeviceOffers)
{
    Talk talk;
    talk.toPlaying();
    talk.step = talk.session.keepAlive();
    EXPECT_EQ(talk.request().method, "GET_PARAMETER");
    EXPECT_EQ(talk.request().uri, url);
    EXPECT_EQ(header(talk.request(), "Session"), "88");
    EXPECT_TRUE(talk.answer(200).is<Session::Ignored>());

    // A device that refuses it streams on; the next one is tried in another way.
    talk.step = talk.session.keepAlive();
    talk.answer(405);
    ASSERT_TRUE(talk.is<Session::KeepAliveRefused>());
    EXPECT_EQ(std::get<Session::KeepAliveRefused>(talk.step).status, 405U);
    EXPECT_EQ(talk.session.state(), Session::State::playing);
    talk.step = talk.session.keepAlive();
    EXPECT_EQ(talk.request().method, "OPTIONS");
    EXPECT_TRUE(talk.answer(200).is<Session::Ignored>());
    EXPECT_EQ(talk.session.state(), Session::State::playing);
}

TEST(RtspClientSession, goesOnKeepingAliveADeviceThatNeverAnswers)
{
    Talk talk;
    talk.toPlaying();
    const Session::Step first = talk.session.keepAlive();
    ASSERT_TRUE(std::holds_alternative<Session::Send>(first));
    talk.step = talk.session.keepAlive();
    const std::string second = header(talk.request(), "CSeq");
    EXPECT_EQ(std::get<Session::Send>(first).bytes.find("CSeq: " + second + "\r\n"), std::string::npos);

    // The answer to the first, far too late and a refusal at that, means nothing any more.
    RtspResponse late{405, "Method Not Allowed", {}, {}};
    late.headers.add("CSeq", std::to_string(std::stoi(second) - 1));
    EXPECT_TRUE(std::holds_alternative<Session::Ignored>(talk.session.handle(late)));
    EXPECT_TRUE(talk.answer(200).is<Session::Ignored>());
}

TEST(RtspClientSession, keepsAliveByOptionsWhereNothingElseIsOffered)
{
    Talk talk;
    talk.toDescribe("OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN")
        .answer(200, {}, testing::dataText("camera_without_addresses_and_times.sdp"));
    talk.step = talk.session.setup({{0}});
    talk.answer(200, {"Session: 1"}).answer(200);
    talk.step = talk.session.keepAlive();
    EXPECT_EQ(talk.request().method, "OPTIONS");
}

TEST(RtspClientSession, keepAliveOfTheBackChannelIsSetParameterEvenWhenRefused)
{
    RtspSessionConfig config = plainConfig();
    config.keepAlive = RtspKeepAlive::setParameter;
    Talk talk(config);
    talk.toPlaying();
    for (int round = 0; round < 2; ++round) {
        talk.step = talk.session.keepAlive();
        EXPECT_EQ(talk.request().method, "SET_PARAMETER");
        EXPECT_TRUE(talk.answer(400).is<Session::KeepAliveRefused>());
    }
}

TEST(RtspClientSession, answersAChallengeToAKeepAlive)
{
    Talk talk;
    talk.toPlaying();
    talk.step = talk.session.keepAlive();
    EXPECT_TRUE(talk.answer(401, {cameraChallenge}).request().headers.contains("Authorization"));
    EXPECT_TRUE(talk.answer(200).is<Session::Ignored>());
    // A nonce that is refused for good does not end what streams.
    talk.step = talk.session.keepAlive();
    talk.answer(401, {cameraChallenge});
    ASSERT_TRUE(talk.is<Session::KeepAliveRefused>());
    EXPECT_EQ(talk.session.state(), Session::State::playing);
}

TEST(RtspClientSession, namesTheRequiredFeatureOnEveryRequest)
{
    const std::string tag = "www.onvif.org/ver20/backchannel";
    RtspSessionConfig config = plainConfig();
    config.require = tag;
    config.headers.add("X-Viewer", "7");
    config.range = "npt=0.000-";
    config.scale = "2.0";
    Talk talk(config);
    std::vector<std::string> methods;
    const auto note = [&] {
        const RtspRequest request = talk.request();
        methods.push_back(request.method);
        EXPECT_EQ(request.headers.all("Require"), std::vector<std::string_view>{tag}) << request.method;
        EXPECT_EQ(header(request, "X-Viewer"), "7") << request.method;
    };
    note();
    talk.toDescribe();
    note();
    talk.answer(401, {cameraChallenge});
    note();
    talk.answer(200, {}, testing::dataText("back_channel_with_a_dozen_formats.sdp"));
    talk.step = talk.session.setup({{2}});
    note();
    talk.answer(200, {"Session: 5"});
    note();
    EXPECT_EQ(header(talk.request(), "Range"), "npt=0.000-");
    EXPECT_EQ(header(talk.request(), "Scale"), "2.0");
    talk.answer(200);
    talk.step = talk.session.keepAlive();
    note();
    talk.step = talk.session.teardown();
    note();
    EXPECT_EQ(methods, (std::vector<std::string>{"OPTIONS", "DESCRIBE", "DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER",
                                                 "TEARDOWN"}));
}

TEST(RtspClientSession, playsASpanOfTheDayAtAnotherSpeed)
{
    RtspSessionConfig config = plainConfig();
    config.range = "clock=20170426T021045Z-20170426T021945Z";
    config.scale = "2";
    Talk talk(config);
    talk.toDescribe();
    EXPECT_FALSE(talk.request().headers.contains("Range"));
    talk.answer(200, {}, testing::dataText("back_channel_with_a_dozen_formats.sdp"));
    talk.step = talk.session.setup({{2}});
    EXPECT_FALSE(talk.request().headers.contains("Range"));
    talk.answer(200, {"Session: 5"});
    EXPECT_EQ(talk.request().method, "PLAY");
    EXPECT_EQ(header(talk.request(), "Range"), "clock=20170426T021045Z-20170426T021945Z");
    EXPECT_EQ(header(talk.request(), "Scale"), "2");
}

TEST(RtspClientSession, tearsDownWhateverTheDeviceAnswers)
{
    for (const unsigned status : {200U, 454U, 500U}) {
        Talk talk;
        talk.toPlaying();
        talk.step = talk.session.teardown();
        EXPECT_EQ(talk.request().method, "TEARDOWN");
        EXPECT_EQ(header(talk.request(), "Session"), "88");
        EXPECT_TRUE(std::holds_alternative<Session::Ignored>(talk.session.teardown()));
        EXPECT_TRUE(std::holds_alternative<Session::Ignored>(talk.session.keepAlive()));
        EXPECT_TRUE(talk.answer(status).is<Session::Closed>());
        EXPECT_EQ(talk.session.state(), Session::State::closed);
    }
}

TEST(RtspClientSession, hasNothingToTearDownBeforeSetup)
{
    Talk talk;
    talk.toDescribed();
    EXPECT_TRUE(std::holds_alternative<Session::Closed>(talk.session.teardown()));

    Talk failedAtPlay;
    failedAtPlay.toDescribed();
    failedAtPlay.step = failedAtPlay.session.setup({{0}});
    failedAtPlay.answer(200, {"Session: 9"}).answer(500);
    failedAtPlay.step = failedAtPlay.session.teardown();
    EXPECT_EQ(failedAtPlay.request().method, "TEARDOWN");
}

TEST(RtspClientSession, ignoresLateAnswersOnceItIsClosed)
{
    for (const unsigned status : {200U, 457U}) {
        SCOPED_TRACE(status);
        Talk talk;
        talk.toDescribe();
        const auto describe = talk.step;
        EXPECT_TRUE(std::holds_alternative<Session::Closed>(talk.session.teardown()));
        talk.step = describe;
        EXPECT_TRUE(talk.answer(status, {}, testing::dataText("camera_without_addresses_and_times.sdp"))
                        .is<Session::Ignored>());
        EXPECT_EQ(talk.session.state(), Session::State::closed);
    }
}

TEST(RtspClientSession, ignoresAnswersToNothing)
{
    Talk talk;
    RtspResponse stranger{200, "OK", {}, {}};
    stranger.headers.add("CSeq", "77");
    EXPECT_TRUE(std::holds_alternative<Session::Ignored>(talk.session.handle(stranger)));
    stranger.headers.set("CSeq", "x");
    EXPECT_TRUE(std::holds_alternative<Session::Ignored>(talk.session.handle(stranger)));
    RtspResponse provisional{100, "Continue", {}, {}};
    provisional.headers.add("CSeq", "1");
    EXPECT_TRUE(std::holds_alternative<Session::Ignored>(talk.session.handle(provisional)));

    EXPECT_EQ(talk.toDescribe().request().method, "DESCRIBE");
    RtspResponse again{200, "OK", {}, {}};
    again.headers.add("CSeq", "1");
    EXPECT_TRUE(std::holds_alternative<Session::Ignored>(talk.session.handle(again)));
}

TEST(RtspClientSession, anAnswerWithoutANumberIsToTheOnlyRequest)
{
    Talk talk;
    talk.step = talk.session.handle(RtspResponse{200, "OK", {}, {}});
    EXPECT_EQ(talk.request().method, "DESCRIBE");
}

TEST(RtspClientSession, answersTheRequestsOfTheDevice)
{
    Talk talk;
    talk.toPlaying();
    const struct {
        const char* method;
        const char* statusLine;
    } cases[] = {
        {"OPTIONS", "RTSP/1.0 200 OK\r\n"},
        {"GET_PARAMETER", "RTSP/1.0 200 OK\r\n"},
        {"SET_PARAMETER", "RTSP/1.0 200 OK\r\n"},
        {"ANNOUNCE", "RTSP/1.0 405 Method Not Allowed\r\n"},
        {"REDIRECT", "RTSP/1.0 405 Method Not Allowed\r\n"},
        {"FROBNICATE", "RTSP/1.0 501 Not Implemented\r\n"},
    };
    for (const auto& c : cases) {
        RtspRequest request{c.method, url, {}, {}};
        request.headers.add("CSeq", "17");
        request.headers.add("session", "88");
        const auto step = talk.session.handle(RtspMessage(request));
        ASSERT_TRUE(std::holds_alternative<Session::Send>(step));
        const auto& sent = std::get<Session::Send>(step);
        EXPECT_EQ(sent.kind, Kind::answer);
        EXPECT_TRUE(sent.bytes.starts_with(c.statusLine)) << sent.bytes;
        EXPECT_NE(sent.bytes.find("\r\nCSeq: 17\r\nSession: 88\r\n"), std::string::npos) << sent.bytes;
        EXPECT_TRUE(sent.bytes.ends_with("\r\n\r\n"));
    }
    EXPECT_EQ(talk.session.state(), Session::State::playing);
}

TEST(RtspClientSession, aStepThatDoesNotFitEndsNothing)
{
    Talk talk;
    talk.toPlaying();
    for (const auto& step : {talk.session.start(), talk.session.setup({{0}})}) {
        ASSERT_TRUE(std::holds_alternative<Session::Failed>(step));
        EXPECT_EQ(std::get<Session::Failed>(step).error, RtspError::misuse);
    }
    EXPECT_EQ(talk.session.state(), Session::State::playing);
}

TEST(RtspClientSession, requestLinesHoldNoBlanksAndNoCredentials)
{
    RtspSessionConfig config = plainConfig();
    config.url = "rtsp://admin:secret@192.0.2.1/my video";
    Talk talk(config);
    EXPECT_EQ(talk.request().uri, "rtsp://192.0.2.1/my%20video");
}

TEST(RtspClientSession, thePasswordIsInNothingThatIsSentOrReported)
{
    RtspSessionConfig config = plainConfig();
    config.credentials = {"admin", "topsecret"};
    Talk talk(config);
    talk.answer(401, {cameraChallenge});
    EXPECT_EQ(std::get<Session::Send>(talk.step).bytes.find("topsecret"), std::string::npos);
    talk.answer(401, {cameraChallenge});
    EXPECT_EQ(talk.failure().reason.find("topsecret"), std::string::npos);
}

TEST(RtspClientSession, everyErrorHasASentence)
{
    for (int error = 0; error <= static_cast<int>(RtspError::misuse); ++error) {
        const std::string text = describe(static_cast<RtspError>(error));
        EXPECT_TRUE(text.ends_with('.')) << text;
        EXPECT_NE(text, "Unknown RTSP error.");
    }
    EXPECT_STREQ(nameOf(Kind::describe), "DESCRIBE");
}

TEST(RtspClientSession, quotesOnlyAPrintableBeginningOfTheDevicesWords)
{
    Talk talk;
    RtspResponse response{404, std::string(100, 'x') + "\r\n", {}, {}};
    response.reason[0] = '\n';
    response.headers.add("CSeq", "2");
    talk.toDescribe();
    talk.step = talk.session.handle(response);
    EXPECT_EQ(talk.failure().reason, "?" + std::string(63, 'x'));
}

// ---- recorded media -----------------------------------------------------------------------------------------------

/// A session that has been set up and waits for PLAY.
class Replay : public Talk {
public:
    explicit Replay(const std::string& sessionHeader = "Session: 88;timeout=20") : Talk(replayConfig())
    {
        toDescribed();
        step = session.setup({{0}});
        answer(200, {sessionHeader, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"});
        EXPECT_TRUE(is<Session::Ready>());
    }
    std::string bytes() const { return std::get<Session::Send>(step).bytes; }
    Replay& play(const RtspPlayRequest& request)
    {
        step = session.play(request);
        return *this;
    }

private:
    static RtspSessionConfig replayConfig()
    {
        RtspSessionConfig config = plainConfig();
        config.playAtOnce = false;
        return config;
    }
};

TEST(RtspReplay, waitsBetweenSetupAndPlayAndKeepsTheSessionAlive)
{
    Replay replay;
    EXPECT_EQ(replay.session.state(), Session::State::ready);
    replay.step = replay.session.keepAlive();
    EXPECT_EQ(replay.request().method, "GET_PARAMETER");
    EXPECT_EQ(replay.session.tracks().size(), 1U);
}

TEST(RtspReplay, playNamesRangeScaleAndFurtherHeaders)
{
    Replay replay;
    RtspPlayRequest request{"clock=20170426T021045Z-20170426T021945Z", "4", {}};
    request.headers.add("Frames", "intra");
    replay.play(request);
    EXPECT_EQ(replay.bytes(), "PLAY rtsp://192.0.2.1:554/media/video1 RTSP/1.0\r\n"
                              "CSeq: 4\r\n"
                              "Frames: intra\r\n"
                              "Range: clock=20170426T021045Z-20170426T021945Z\r\n"
                              "Scale: 4\r\n"
                              "User-Agent: Kelvo/1.0\r\n"
                              "Session: 88\r\n\r\n");
    EXPECT_EQ(replay.kind(), Kind::play);
}

TEST(RtspReplay, theAnswerSaysWhatIsPlayed)
{
    Replay replay;
    replay.play({"clock=20170426T021045Z-", "8", {}})
        .answer(200, {"Session: 88", "Range: clock=20170426T021050Z-20170426T021945Z", "Scale: 4.0", "Frames: Intra ",
                      "RTP-Info: url=rtsp://192.0.2.1:554/media/video1/track1;seq=7;rtptime=123456"});
    ASSERT_TRUE(replay.is<Session::Playing>());
    const RtspPlayAnswer& said = replay.session.playAnswer();
    EXPECT_EQ(said.range, (ClockRange{1493172650000, 1493173185000}));
    EXPECT_EQ(said.scale, 4.0);
    EXPECT_EQ(said.frames, "Intra");
    EXPECT_EQ(replay.session.tracks()[0].firstRtpTimestamp, 123456U);
    EXPECT_EQ(replay.session.tracks()[0].firstSequenceNumber, 7);
}

TEST(RtspReplay, whatOneAnswerSaysIsForgottenWithTheNext)
{
    Replay replay;
    replay.play({}).answer(200, {"Scale: 4", "Range: clock=20170426T021050Z-", "RTP-Info: url=track1;rtptime=5"});
    ASSERT_TRUE(replay.session.tracks()[0].firstRtpTimestamp);
    replay.play({}).answer(200);
    ASSERT_TRUE(replay.is<Session::Playing>());
    EXPECT_FALSE(replay.session.playAnswer().range);
    EXPECT_FALSE(replay.session.playAnswer().scale);
    EXPECT_FALSE(replay.session.tracks()[0].firstRtpTimestamp);
}

TEST(RtspReplay, pausesAndPlaysOn)
{
    Replay replay;
    replay.play({}).answer(200);
    replay.step = replay.session.pause();
    EXPECT_EQ(replay.bytes(), "PAUSE rtsp://192.0.2.1:554/media/video1 RTSP/1.0\r\n"
                              "CSeq: 5\r\n"
                              "User-Agent: Kelvo/1.0\r\n"
                              "Session: 88\r\n\r\n");
    EXPECT_EQ(replay.kind(), Kind::pause);
    replay.answer(200);
    ASSERT_TRUE(replay.is<Session::Paused>());
    EXPECT_EQ(replay.session.state(), Session::State::ready);
    replay.play({}).answer(200);
    EXPECT_TRUE(replay.is<Session::Playing>());
}

TEST(RtspReplay, aRefusalLeavesTheSessionAsItIs)
{
    const struct {
        unsigned status;
        RtspError error;
    } cases[] = {{457, RtspError::requestRefused}, {501, RtspError::serverError}, {455, RtspError::requestRefused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Replay replay;
        replay.play({}).answer(200);
        replay.play({"clock=20170426T021045Z-", {}, {}}).answer(c.status);
        ASSERT_TRUE(replay.is<Session::Refused>());
        const auto& why = std::get<Session::Refused>(replay.step).why;
        EXPECT_EQ(why.error, c.error);
        EXPECT_EQ(why.kind, Kind::play);
        EXPECT_EQ(why.status, c.status);
        EXPECT_EQ(replay.session.state(), Session::State::playing);
        replay.step = replay.session.pause();
        replay.answer(c.status);
        ASSERT_TRUE(replay.is<Session::Refused>());
        EXPECT_EQ(std::get<Session::Refused>(replay.step).why.kind, Kind::pause);
        EXPECT_EQ(replay.session.state(), Session::State::playing);
    }
}

TEST(RtspReplay, aSessionWithoutANameIsOverOnceItIsClosed)
{
    for (const unsigned status : {200U, 457U}) {
        SCOPED_TRACE(status);
        Replay replay("X-Session: none");
        replay.play({});
        const auto play = replay.step;
        EXPECT_TRUE(std::holds_alternative<Session::Closed>(replay.session.teardown()));
        replay.step = play;
        EXPECT_TRUE(replay.answer(status).is<Session::Ignored>());
        EXPECT_EQ(replay.session.state(), Session::State::closed);
    }
}

TEST(RtspReplay, aSessionThatTheDeviceHasForgottenIsOver)
{
    Replay replay;
    replay.play({}).answer(454);
    EXPECT_EQ(replay.failure().error, RtspError::sessionNotFound);
    EXPECT_EQ(replay.session.state(), Session::State::failed);
}

TEST(RtspReplay, onePlayOrPauseAtATime)
{
    Replay replay;
    replay.play({});
    const auto first = replay.step;
    for (const auto& step : {replay.session.play({}), replay.session.pause()}) {
        ASSERT_TRUE(std::holds_alternative<Session::Failed>(step));
        EXPECT_EQ(std::get<Session::Failed>(step).error, RtspError::misuse);
    }
    replay.step = first;
    replay.answer(200);
    EXPECT_TRUE(replay.is<Session::Playing>());
}

TEST(RtspReplay, playAndPauseBeforeSetupAreMisuse)
{
    Talk talk;
    for (const auto& step : {talk.session.play({}), talk.session.pause()})
        EXPECT_TRUE(std::holds_alternative<Session::Failed>(step));
    EXPECT_TRUE(talk.toDescribed().is<Session::Described>());
}
}  // namespace Tavro8::wire
