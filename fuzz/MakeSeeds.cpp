// Writes the seeds of the corpora: what well-behaved and odd devices send, in the form in which each target takes it.
//
//     fuzz_seeds <root of the source tree>
//
// Only needed when the form of a target's input has changed, or for a new target; the seeds are kept in fuzz/corpus.
#include "FuzzTarget.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace
{
namespace fs = std::filesystem;
using Tavro8::fuzz::Bytes;

fs::path root;

void save(const std::string& target, const std::string& name, std::string_view bytes)
{
    const fs::path folder = root / "fuzz" / "corpus" / target;
    fs::create_directories(folder);
    std::ofstream file(folder / ("seed-" + name), std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write a seed of " + target);
}

std::string read(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string be16(std::size_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string hex(std::string_view digits)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    return bytes;
}

/// With the line ends of the network.
std::string lines(std::string_view text)
{
    std::string result;
    for (const char c : text)
        result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
}

std::string frame(char channel, const std::string& payload)
{
    return "$" + std::string(1, channel) + be16(payload.size()) + payload;
}

std::string response(const std::string& head, const std::string& body = {})
{
    const std::string length = body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return lines(head) + length + "\r\n" + body;
}

const std::string testData = "IpUtil/tests/wire/data";

void saveTestData(const std::string& extension, const std::string& target, const std::string& prefix)
{
    for (const auto& entry : fs::directory_iterator(root / testData)) {
        if (entry.path().extension() == extension)
            save(target, entry.path().stem().string(), prefix + read(entry.path()));
    }
}

std::string dialogue(const std::string& sdp)
{
    return response("RTSP/1.0 200 OK\nCSeq: 1\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\n") +
           response("RTSP/1.0 401 Unauthorized\nCSeq: 2\n"
                    "WWW-Authenticate: Digest realm=\"48ea63000102\", nonce=\"n1\", stale=\"FALSE\"\n") +
           response("RTSP/1.0 200 OK\nCSeq: 3\nContent-Base: rtsp://10.0.0.7/media/video1\n", sdp) +
           response("RTSP/1.0 200 OK\nCSeq: 4\nSession: 88;timeout=20\n"
                    "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=1122AABB\n") +
           response("RTSP/1.0 200 OK\nCSeq: 5\nSession: 88\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\n") +
           response("RTSP/1.0 200 OK\nCSeq: 6\nSession: 88\n"
                    "RTP-Info: url=rtsp://10.0.0.7/media/video1/trackID=1;seq=7;rtptime=900\n") +
           frame(0, "k") + response("RTSP/1.0 405 Method Not Allowed\nCSeq: 7\n") + frame(0, "k") +
           response("RTSP/1.0 200 OK\nCSeq: 8\n") +
           response("OPTIONS rtsp://192.0.2.9/ RTSP/1.0\nCSeq: 77\nSession: 88\n") + frame(0, "t") +
           response("RTSP/1.0 200 OK\nCSeq: 9\n");
}

void saveDialogues()
{
    const std::string sdp = read(root / testData / "camera_without_addresses_and_times.sdp");
    save("rtsp_session", "whole_session", std::string(1, '\0') + dialogue(sdp));
    save("rtsp_session", "back_channel",
         std::string(1, '\x0c') + dialogue(read(root / testData / "back_channel_with_a_dozen_formats.sdp")));
    const std::string numberless = response("RTSP/1.0 200 OK\n");
    save("rtsp_session", "answers_without_numbers",
         std::string(1, '\x02') + numberless + response("RTSP/1.0 200 OK\n", sdp) +
             response("RTSP/1.0 200 OK\nSession: 88\nTransport: RTP/AVP;unicast;client_port=5000-5001;"
                      "server_port=6000-6001\n") +
             response("RTSP/1.0 461 Unsupported Transport\n") + numberless + frame(0, "k") + numberless +
             frame(0, "t") + numberless);
    save("rtsp_session", "optional_tracks_refused",
         std::string(1, '\x10') + response("RTSP/1.0 501 Not Implemented\nCSeq: 1\n") +
             response("RTSP/1.0 200 OK\nCSeq: 2\n", sdp) + response("RTSP/1.0 404 Not Found\nCSeq: 3\n") +
             response("RTSP/1.0 453 Not Enough Bandwidth\nCSeq: 4\n"));
    std::string stale(1, '\0');
    for (int number = 1; number <= 5; ++number)
        stale += response("RTSP/1.0 401 Unauthorized\nCSeq: " + std::to_string(number) +
                          "\nWWW-Authenticate: Basic realm=\"x\"\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n" +
                          std::to_string(number) + "\", algorithm=SHA-256, qop=\"auth\", stale=true\n");
    save("rtsp_session", "stale_for_ever", stale);
    save("rtsp_session", "recorded_media",
         std::string(1, '\x40') + response("RTSP/1.0 200 OK\nCSeq: 1\n") + response("RTSP/1.0 200 OK\nCSeq: 2\n", sdp) +
             response("RTSP/1.0 200 OK\nCSeq: 3\nSession: 88\n"
                      "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\n") +
             response("RTSP/1.0 404 Not Found\nCSeq: 4\n") + frame(0, "p") +
             response("RTSP/1.0 200 OK\nCSeq: 5\nScale: 4\nRange: clock=20170426T021045Z-\n") + frame(0, "p") +
             response("RTSP/1.0 457 Invalid Range\nCSeq: 6\n") + frame(0, "h") +
             response("RTSP/1.0 200 OK\nCSeq: 7\n") + frame(0, "r") + response("RTSP/1.0 200 OK\nCSeq: 8\n") +
             frame(0, "t") + response("RTSP/1.0 200 OK\nCSeq: 9\n"));
    saveTestData(".rtsp", "rtsp_session", std::string(1, '\0'));
    saveTestData(".bin", "rtsp_session", std::string(1, '\0'));
}

void saveWire()
{
    saveTestData(".rtsp", "interleaved", "\x07");
    saveTestData(".bin", "interleaved", "\x55");
    const std::string sdp = read(root / testData / "camera_without_addresses_and_times.sdp");
    save("interleaved", "whole_session", "\x01" + dialogue(sdp));
    save("interleaved", "requests",
         "\x03" + response("GET_PARAMETER rtsp://192.0.2.9/a RTSP/1.0\nCSeq: 1\nSession: 5\n", "position\r\n") +
             response("X_VENDOR * RTSP/1.0\nCSeq: 2\n folded\n") + response("HTTP/1.1 200 OK\n"));

    save("rtsp_headers", "transports",
         "TRTP/AVP/TCP;unicast;interleaved=0-1;ssrc=1122AABB;mode=\"PLAY\"\n"
         "TRTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001;source=192.0.2.7\n"
         "TRTP/AVP/UDP;multicast;destination=239.1.2.3;port=7000;ttl=16,RTP/AVP\n"
         "TRTP/SAVP;unicast;interleaved=255\n");
    save("rtsp_headers", "sessions", "S88;timeout=20\nS abc ; Timeout = \"60\"\nS;timeout=1\nSx;timeout=0\n");
    save("rtsp_headers", "rtp_info",
         "Rurl=rtsp://192.0.2.7/a/trackID=1;seq=7;rtptime=900,url=trackID=2;seq=65535;rtptime=4294967295\n"
         "Rurl=\"rtsp://192.0.2.7/a?x=1,2&url=3\" seq=1\n");
    save("rtsp_headers", "methods", "POPTIONS, DESCRIBE,setup\nP PLAY\nATEARDOWN\nC 17\n");

    save("auth", "camera", "Digest realm=\"48ea63000102\", nonce=\"n1\", stale=\"FALSE\"\n\n");
    save("auth", "all_algorithms",
         "Basic realm=\"a, b\"\nDigest realm=\"r\", nonce=\"1\", algorithm=MD5, qop=\"auth,auth-int\", opaque=\"o\"\n"
         "Digest realm=\"r\", nonce=\"1\", algorithm=\"SHA-256-sess\", qop=auth, userhash=true, "
         "Digest realm=\"r\",nonce=\"2\",algorithm=MD5-sess\n\n");
    save("auth", "stale_then_another_nonce",
         "Digest realm=\"a\\\"b\", nonce=\"1\", qop=\"auth\"\n\nDigest realm=\"a\", nonce=\"2\", stale=true, "
         "qop=\"auth\"\n\nNegotiate abcd==, Basic realm=x\n\n");
    save("auth", "only_integrity", "Digest realm=\"r\", nonce=\"1\", qop=\"auth-int\"\n\n");

    save("base64", "padded", "Z0IAKeNQFAe2AtwEBAaQeJEV");
    save("base64", "unpadded", "aM48gA");
    save("base64", "one_pad", "aM48gAA=");
    save("base64", "hexadecimal", "1408aBcD");

    int number = 0;
    for (const char* text : {"rtsp://admin:p%40ss@192.0.2.1:554/media/video1?a=b#c", "http://[2001:db8::1]:8080/",
                             "camera", "user:pa:ss@camera:80", "2001:db8::1", "https://camera.example./x?y@z/..",
                             "rtsps://@host", "rtsp://h:65535", "http://a b", "ftp://host", "http://h:0", "%zz%4"})
        save("url", "address_" + std::to_string(number++), text);
}

void saveRtcp()
{
    for (const auto& entry : fs::directory_iterator(root / testData)) {
        if (entry.path().extension() != ".rtcp")
            continue;
        const std::string packet = read(entry.path());
        save("rtcp", entry.path().stem().string(), be16(packet.size()) + packet + packet);
    }
    const std::string receiverReport = hex("81c90007"
                                           "11223344"
                                           "aabbccdd"
                                           "0cfffffe"
                                           "00010007"
                                           "00000190"
                                           "12345678"
                                           "00010000");
    save("rtcp", "receiver_report", be16(receiverReport.size()) + receiverReport + hex("80c9000111223344"));
    const std::string bye = hex("81cb0003"
                                "11223344"
                                "06"
                                "72656274"
                                "7421"
                                "00");
    save("rtcp", "bye_with_a_reason", be16(bye.size()) + bye);
}

void saveDescriptions()
{
    saveTestData(".sdp", "sdp", "");
    save("sdp", "h264_parameter_sets",
         "v=0\r\ns=Media Presentation\r\na=control:*\r\na=range:npt=0-\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 "
         "H264/90000\r\n"
         "a=fmtp:96 profile-level-id=420029; packetization-mode=1; "
         "sprop-parameter-sets=Z0IAKeNQFAe2AtwEBAaQeJEV,aM48gA==\r\n"
         "a=framerate:25.0\r\na=x-dimensions:1920,1080\r\na=control:trackID=1\r\na=recvonly\r\n"
         "m=audio 0 RTP/AVP 0\r\na=fmtp:0 RTCP=0\r\na=control:trackID=2\r\n");
    save("sdp", "aac_and_jpeg",
         "v=0\nm=video 0 RTP/AVP 26\nm=audio 0 RTP/AVP 97 98\na=rtpmap:97 mpeg4-generic/16000/1\n"
         "a=fmtp:97 streamtype=5;profile-level-id=1;mode=AAC-hbr;sizelength=13;indexlength=3;indexdeltalength=3;"
         "config=1408\na=rtpmap:98 PCMA/8000\na=control:rtsp://10.0.0.7/x/trackID=2\n");
}

void saveHttp()
{
    const auto http = [](const std::string& name, const std::string& bytes) {
        save("http_response", name, std::string("\0\x21", 2) + bytes);
    };
    http("with_a_length", response("HTTP/1.1 200 OK\nContent-Type: application/json\nConnection: keep-alive\n", "{}"));
    http("chunked", lines("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n5;x=y\n{\"a\":\n2\n1}\n0\nX-Trailer: 1\n\n"));
    http("until_close", lines("HTTP/1.0 200 OK\nServer: x\n\n") + "{\"a\":1}");
    http("interim_then_unauthorized", lines("HTTP/1.1 100 Continue\n\nHTTP/1.1 401 Unauthorized\n"
                                            "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\n"
                                            "WWW-Authenticate: Basic realm=\"r\"\nContent-Length: 0\n\n"));
    http("broken_chunk", lines("HTTP/1.1 404 Not Found\nTransfer-Encoding: chunked\n\nff\n{\"Resp"));
    http("longer_than_the_limit", response("HTTP/1.1 599 \n", std::string(9000, 'x')));
    http("two_lengths", lines("HTTP/1.1 200 OK\nContent-Length: 2\nContent-Length: 3\n\n{}}"));
}

std::string notification(const std::string& headers, const std::string& body)
{
    return lines("POST /LAPI/V1.0/System/Event/Notification/Alarm HTTP/1.1\nHost: 192.0.2.1:32000\n" + headers) +
           "\r\n" + body;
}

void saveNotifications()
{
    const std::string asStream = {'\0', '\x07'};
    const std::string body = "{\"AlarmInfo\":\t{\"AlarmType\":\t\"MotionAlarmOn\",\t\"AlarmSrcID\":\t1}}";
    const std::string plain = notification("Content-Length: " + std::to_string(body.size()) + "\n", body);
    save("http_request", "two_on_a_connection", asStream + plain + "\r\n" + plain);
    save("http_request", "chunked",
         asStream + notification("Transfer-Encoding: chunked\n", "5;a=b\r\n{\"a\":\r\n3\n 1}\n0\r\nX: y\r\n\r\n") +
             plain);
    save("http_request", "without_length_until_the_end", asStream + notification("Connection: close\n", body));
    save("http_request", "without_body", asStream + lines("GET /alive HTTP/1.1\n\n") + plain);
    save("http_request", "length_too_short", asStream + notification("Content-Length: 9\n", body) + plain);
    save("http_request", "contradicting_lengths",
         asStream + notification("Content-Length: 2\nContent-Length: 3\n", "{}"));
    save("http_request", "huge_length", asStream + notification("Content-Length: 18446744073709551615\n", "{}"));
    save("http_request", "no_http", asStream + body);
    save("http_request", "written", std::string("\x01\x05\x00\x04{  }\x05\x03{ }\x01\x00\x00\x02{}", 19));
}

/// Eight bytes, as `Script` takes them.
std::string be64(std::uint64_t value)
{
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += static_cast<char>(value >> shift & 0xFFU);
    return bytes;
}

void saveTelemetry()
{
    const auto area = [](double x, double y, double width, double height) {
        std::string bytes;
        for (const double coordinate : {x, y, width, height})
            bytes += be64(std::bit_cast<std::uint64_t>(coordinate));
        return bytes;
    };
    const std::string moves = be64(0xFFFF'FFFD'0000'0005U);  // -3 and 5
    const std::string mostNegative = be64(0x8000'0000'8000'0000U);
    const std::string point = std::string(3, '\0') + '\x01' + be64(0x0000'2710'0000'0005U);
    const std::string tour = be16(5) + "Night" + '\x01' + point + std::string(4, '\0');
    save("telemetry", "area_into",
         area(0.25, 0.25, 0.5, 0.5) + moves + tour + '\x03' + R"({"Nums":1,"PresetInfos":[{"ID":3,"Name":"Yard"}]})");
    save("telemetry", "area_out_of",
         area(0, 0, 2.0, 0.5) + mostNegative + be16(0) + std::string(5, '\0') + '\x01' +
             R"({"PatrolInfos":[7,{"ID":"1"},{"ID":1}],"Longitude":359.999})");
    save("telemetry", "not_finite", area(std::nan(""), -INFINITY, 1e300, -0.0) + moves);
    save("telemetry", "odd_shape",
         area(-10.5, 1e10, 1, 1e-300) + moves + be16(2) + "\"\\" + std::string(6, '\0') + R"([{"ID":0},1e308])");
}

void saveAudioInput()
{
    // A bit for each value that is given, then the values.
    const auto integer = [](std::uint8_t value) { return std::string{0, 0, 0, static_cast<char>(value)}; };
    const std::string input =
        R"({"IsMute":0,"InputGain":120,"NoiseReduction":{"Enabled":0},"AudioInputNum":2,)"
        R"("AudioInputList":[{"ID":1,"Enabled":1,"Mode":0},{"ID":2,"Enabled":false,"Mode":0.5}]})";
    save("audio_input", "all", char{15} + integer(200) + integer(1) + integer(2) + integer(3) + input);
    save("audio_input", "as_it_is", char{3} + integer(120) + integer(0) + input);
    save("audio_input", "no_such_microphone", char{4} + integer(9) + input);
    save("audio_input", "odd_shape",
         char{6} + integer(1) + integer(1) + R"({"NoiseReduction":1,"AudioInputList":[7,{"ID":"1"},{"ID":1}]})");
}

void saveSettings()
{
    // Numbers of the groups, names and types as Settings.cpp takes them apart.
    const auto head = [](char group, char stream, char caps, char count) {
        return std::string{group, stream, caps, count};
    };
    const auto integer = [](char name, std::uint8_t value) {
        return std::string{name, 0, 0, 0, 0, static_cast<char>(value)};
    };
    const auto text = [](char name, const std::string& value) {
        return std::string{name, 5, static_cast<char>(value.size())} + value;
    };
    const std::string entry =
        R"("VideoEncodeInfo":{"EncodeFormat":1,"Resolution":{"Width":1920,"Height":1080},"BitRate":4096,"BitRateType":1,)"
        R"("FrameRate":25,"GOPType":0,"IFrameInterval":50,"ImageQuality":5,"SmoothLevel":5,"SVCMode":0}})";
    save("settings", "stream",
         head(0, 1, 1, 3) + text(0, "H.264") + text(1, "1280x720") + integer(2, 25) +
             R"({"Num":2,"VideoStreamInfos":[{"ID":0,"Enabled":1,)" + entry + R"(,{"ID":1,"Enabled":0,)" + entry +
             "]}");
    save("settings", "older_stream",
         head(0, 0, 0, 3) + text(4, "CBR") + integer(8, 1) + integer(9, 40) +
             R"({"VideoStreamInfos":[{"ID":0,"VideoEncodeInfo":{"EncodeFmt":6,"EncMode":1,"IInterval":50,)"
             R"("VideoSvcCfg":{"Mode":0}}}]})");
    save("settings", "odd_stream",
         head(0, 0, 0, 1) + integer(3, 1) + R"({"VideoStreamInfos":[{"ID":"0"},7,{"ID":0}]})");
    save("settings", "capture_mode",
         head(1, 0, 0, 1) + text(10, "1920x1080x25") + R"({"Resolution":{"Width":1,"Height":1},"FrameRate":1.0})");
    save("settings", "exposure",
         head(2, 0, 0, 4) + integer(11, 2) + std::string{12, 1, 0} + integer(13, 80) + integer(15, 3) +
             R"({"Mode":1,"ShutterInfo":{"Shutter":100},"GainInfo":{"MaxGain":100},"WideDynamic":null})");
    save("settings", "image",
         head(7, 0, 0, 1) + integer(24, 60) +
             R"({"Brightness":50,"Contrast":50,"Scale":1.0,"Big":18446744073709551615})");
}

void saveLapi()
{
    const std::string ok(2, '\0');  // a status that counts as 200
    save("lapi", "device_information",
         ok + "{\"Response\":{\"ResponseURL\":\"/LAPI/V1.0/System/DeviceInfo\",\"CreatedID\":-1,\"ResponseCode\":0,"
              "\"ResponseString\":\"Succeed\",\"StatusCode\":0,\"StatusString\":\"Succeed\","
              "\"Data\":{\"DeviceName\":\"c\\u00e4m\",\"DeviceType\":1,\"Ratio\":-1.25e+3}}}");
    save("lapi", "pretty_printed_with_tabs",
         ok + "{\r\n\t\"Response\":\t{\r\n\t\t\"ResponseCode\":\t0,\r\n\t\t\"Data\":\t{\"Num\":\t3, \"Nums\": [1, 2.5, "
              "null, true]}\r\n\t}\r\n}");
    save("lapi", "api_error",
         ok + "{\"Response\":{\"ResponseCode\":1,\"ResponseString\":\"Not Supported\",\"StatusString\":\"x\"}}");
    save("lapi", "odd_types", ok + "{\"Response\":{\"ResponseCode\":\"0\",\"ResponseString\":[],\"Data\":1e999}}");
    save("lapi", "not_found", be16(404) + "<html>");
    save("lapi", "deep", ok + std::string(1200, '[') + std::string(1200, ']'));
    save("lapi", "fraction_mark", ok + "{\"a\":\"\\u0001x\",\"b\":0.5}");

    save("rtsp_port", "pretty_printed",
         "{\"Response\":{\"Data\":{\r\n\t\"HTTPPort\":\t80,\r\n\t\"RTSPPort\":\t554\r\n}}}");
    save("rtsp_port", "second_mark_has_the_number", "{\"RtspPort\": \"x\", \"rtspport\": \t8554}");
    save("rtsp_port", "without_a_number", "\"RTSPPort\":  ");
}

void saveEvents()
{
    const std::string head = "POST /LAPI/V1.0/System/Event/Notification/Alarm HTTP/1.1\r\nContent-Length: 9\r\n\r\n";
    const std::string third(1, '\x04');  // which subscriber claims
    save("notification", "motion",
         third + head +
             "{\"Reference\": \"192.0.2.10:80/LAPI/V1.0/System/Event/Subscribers/178\", \"AlarmInfo\": {\"AlarmType\": "
             "\"MotionAlarmOn\", \"AlarmLevel\": 0, \"TimeStamp\": 1489040894, \"AlarmSeq\": 327, \"AlarmSrcID\": 1, "
             "\"AlarmSrcType\": 8, \"AlarmSrcName\": \"Camera1\"}}");
    save("notification", "structured_data",
         third + head + "{\"StructureInfo\":{\"ObjInfo\":[{\"Data\":\"/9j/4A==\"}]}}");
    save("notification", "headers_only", third + head);
    save("notification", "half", third + head + "{\"AlarmInfo\":{\"AlarmType\":\"InputAl");
    save("notification", "odd_shape", third + "{\"AlarmInfo\":[1,-2.5e3,null]} {\"AlarmInfo\":{}}");
    save("notification", "deep", third + "{\"AlarmInfo\":" + std::string(1200, '['));
}

void saveAlarms()
{
    const auto alarms = [](std::string_view types, const std::string& members) {
        std::string all;
        for (std::size_t at = 0; at < types.size();) {
            const std::size_t end = std::min(types.find(' ', at), types.size());
            all.append("{\"AlarmType\":\"").append(types.substr(at, end - at)).append("\"," + members + "}");
            all += '\0';
            at = end + 1;
        }
        return all;
    };
    const std::string camera(1, '\x02');  // two inputs, first channel
    save("alarm_info", "camera",
         camera + "{\"AlarmType\":\t\"MotionAlarmOn\",\t\"AlarmLevel\":\t0,\t\"TimeStamp\":\t1489040894,\t\"AlarmSeq\":"
                  "\t327,\t\"AlarmSrcID\":\t1,\t\"AlarmSrcType\":\t8,\t\"AlarmSrcName\":\t\"Camera1\"}");
    save("alarm_info", "conditions",
         camera + alarms("MotionAlarmOn MotionAlarmOn MotionAlarmOff MotionAlarmOff AbnormalAudioOn AbnormalAudioOff "
                         "TemperatureDetectionAlarm ThermalTemperatureDetectOff",
                         "\"AlarmSrcID\":1,\"TimeStamp\":\"1489040894\""));
    save("alarm_info", "moments",
         '\x0a' + alarms("LineDetectorCrossed EnterArea LeaveArea FieldDetectorObjectsInside CrowdDensity",
                         "\"SourceID\":2,\"AlarmSrcID\":1,\"TimeStamp\":1489040894.5"));
    save("alarm_info", "inputs",
         camera + alarms("InputAlarmOff InputAlarmOn InputAlarmOn", "\"AlarmSrcID\":2") +
             alarms("InputAlarmOn", "\"AlarmSrcID\":0") + alarms("InputAlarmOff", "\"AlarmSrcID\":\"1\"") +
             alarms("InputAlarmOn", "\"AlarmSeq\":1489040894123"));
    std::string odd = camera;
    for (const char* const shape : {"[1,{}]", "\"x\"", "{\"AlarmType\":{}}",
                                    "{\"AlarmType\":\"EnterArea\",\"AlarmSrcID\":1.5,\"TimeStamp\":-1,"
                                    "\"Name\":\"\xff\xc3\",\"Seq\":18446744073709551615}"})
        odd.append(shape).append(1, '\0');
    save("alarm_info", "odd_shapes", odd);
}

void saveRecordings()
{
    const auto records = [](std::initializer_list<std::pair<int, int>> bounds) {
        std::string text = "[";
        for (const auto& [begin, end] : bounds) {
            text += text.size() == 1 ? "" : ",";
            text += "{\"Begin\":\t" + std::to_string(begin) + ",\"End\":\t" + std::to_string(end) + "}";
        }
        return text + "]";
    };
    const std::string none = be64(0);
    const std::string page(1, '\0');
    save("recordings", "overlapping", none + records({{100, 200}, {150, 300}, {120, 180}, {150, 200}}));
    save("recordings", "coverage", be64(150'000) + records({{100, 200}, {100, 150}, {10, 20}}));
    save("recordings", "newest_first",
         none + records({{500, 600}, {700, 800}}) + page + records({{300, 400}, {450, 550}}) + page +
             records({{500, 600}, {100, 900}}));
    save("recordings", "odd_shapes",
         none +
             R"([{"Begin":4294967296,"End":4294967297},{"Begin":-1,"End":5},{"Begin":"1","End":"2"},{"Begin":1.5},)" +
             R"({"Begin":9,"End":1},7,null,[],{"Begin":4294967295,"End":4294967295}])" + page + R"({"Begin":1})");
}

const std::string h264Sps = hex("6742c00dd9016096c044000003000400000300c83c50a920");
const std::string h264OtherSps = hex("674d401feca02802dd80880000030008000003019078c18cb0");
const std::string h264Pps = hex("68cb83cb20");
const std::string h265Vps = hex("40010c01ffff016000000300900000030000030078959809");
const std::string h265Sps = hex("420101016000000300900000030000030078a003c08010e596566924caf0168080000003008000000c84");
const std::string h265Pps = hex("4401c172b46240");

std::string block(const std::string& bytes)
{
    return be16(bytes.size()) + bytes;
}

/// A record of the target `track`: its flags and a payload.
std::string packet(unsigned flags, const std::string& payload)
{
    return std::string(1, static_cast<char>(flags)) + block(payload);
}

constexpr unsigned marker = 1;
constexpr unsigned newTimestamp = 2;
constexpr unsigned lossBefore = 4;

/// A sender report, time that passes, a receiver report.
const std::string events = hex("80"
                               "e3f0a1b280000000"
                               "00000000") +
                           hex("8100280028") + hex("8f");

void saveTracks()
{
    const std::string h264Key = hex("658884"
                                    "0021fffef7c91a2b3c4d5e6f70");
    const std::string h264Other = hex("419a24"
                                      "6c43fffee1020304050607");
    const std::string stapA = "\x18" + block(h264Sps) + block(h264Pps);
    const std::string whole = packet(newTimestamp, "\x09\xf0") + packet(0, h264Sps) + packet(0, h264Pps) +
                              packet(0, hex("0605040102030480")) + packet(marker, h264Key) + events +
                              packet(newTimestamp | marker, h264Other);
    const std::string fragments = packet(newTimestamp, stapA) + packet(0, hex("7c858884")) +
                                  packet(0, hex("7c05aabb")) + packet(marker, hex("7c45ccdd")) +
                                  packet(newTimestamp, hex("5c819a24")) + packet(lossBefore | marker, hex("5c41eeff")) +
                                  packet(newTimestamp, stapA) + packet(marker, h264Key);
    for (const char choices : {'\0', '\x01', '\x0b'}) {
        const std::string name = std::to_string(int{choices});
        save("track", "h264_whole_" + name, std::string("\0", 1) + choices + whole);
        save("track", "h264_fragments_" + name, std::string("\0", 1) + choices + fragments);
    }
    const std::string h265Key = hex("2601af06b863ef3a7f3c00112233");
    const std::string h265Other = hex("0201d0097e10bc3901020304");
    const std::string h265 = packet(newTimestamp, hex("6001") + block(h265Vps) + block(h265Sps) + block(h265Pps)) +
                             packet(0, hex("620193af06b8")) + packet(0, hex("620113aabb")) +
                             packet(marker, hex("620153ccdd")) + events + packet(newTimestamp | marker, h265Other) +
                             packet(newTimestamp | lossBefore | marker, h265Other) + packet(newTimestamp, h265Sps) +
                             packet(0, h265Pps) + packet(marker, h265Key);
    save("track", "h265", std::string("\x01\0", 2) + h265);
    save("track", "h265_flagged", std::string("\x01\x01", 2) + h265);
    save("track", "h265_with_decoding_order_numbers",
         std::string("\x01\x10", 2) +
             packet(newTimestamp, hex("6001"
                                      "0001") +
                                      block(h265Vps) + std::string(1, '\0') + block(h265Sps) + std::string(1, '\0') +
                                      block(h265Pps)) +
             packet(0, hex("6201930004af06b8")) + packet(marker, hex("620153ccdd")) + events +
             packet(newTimestamp | marker, hex("02010005d0097e10bc3901020304")));
    save("track", "g711",
         std::string("\x02\0", 2) + packet(marker | newTimestamp, std::string(160, '\x55')) + events +
             packet(lossBefore | newTimestamp, std::string(320, '\xd5')));
    save("track", "g711_with_two_channels", std::string("\x03\x30", 2) + packet(newTimestamp, "\x55\x56\x57"));
    // One unit of six bytes behind a header of 16 bits, two units, fragments of one, and other packings.
    const std::string unit = hex("00100030"
                                 "a1a2a3a4a5a6");
    const std::string units = hex("002000300020"
                                  "a1a2a3a4a5a6b1b2b3b4");
    const std::string aac = packet(marker | newTimestamp, unit) + events + packet(marker | newTimestamp, units) +
                            packet(newTimestamp, hex("00100050"
                                                     "a1a2a3a4a5")) +
                            packet(marker, hex("00100050"
                                               "a6a7a8a9aa")) +
                            packet(lossBefore | marker, unit);
    save("track", "aac", std::string("\x05\x08", 2) + aac);
    save("track", "aac_without_configuration", std::string("\x05\0", 2) + aac);
    save("track", "aac_of_one_size", std::string("\x05\x48", 2) + packet(newTimestamp, std::string(80, 'a')));
    save("track", "aac_with_all_fields", std::string("\x05\x88", 2) + aac);
    save("track", "aac_low_rate",
         std::string("\x05\xc8", 2) + packet(marker | newTimestamp, hex("00081a"
                                                                        "a1a2a3a4a5a6")));

    const std::string tables = hex("00000080") + std::string(64, '\x11') + std::string(64, '\x22');
    const std::string jpeg = packet(newTimestamp, hex("0000000001ff0201") + tables + "scan") +
                             packet(marker, hex("0000000401ff0201") + "more") +
                             packet(newTimestamp | marker, hex("0000000001320201") + "scan") + events +
                             packet(newTimestamp | marker, hex("0000000041320201"
                                                               "0004ffff") +
                                                               "scan") +
                             packet(newTimestamp, hex("0000000001800201"
                                                      "00000080") +
                                                      std::string(128, '\x21') + "scan") +
                             packet(newTimestamp | marker, hex("0000000001800201"
                                                               "00000000") +
                                                               "scan");
    save("track", "jpeg", std::string("\x04\0", 2) + jpeg);
    save("track", "jpeg_flagged", std::string("\x04\x01", 2) + jpeg + packet(lossBefore | newTimestamp | marker, "x"));
    save("track", "jpeg_with_a_size_in_the_extension",
         std::string("\x04\0", 2) +
             hex("89"
                 "05"
                 "ffc00011080798"
                 "0a2003002100"
                 "011101021101ff") +
             packet(newTimestamp | marker, hex("0000000001ff0000") + tables + "scan"));
    save("track", "datagrams_out_of_order",
         std::string("\0\x0a", 2) + packet(lossBefore | newTimestamp, h264Sps) + hex("8b02") + packet(0, h264Pps) +
             hex("8a") + packet(lossBefore | marker, h264Key) + hex("8100c800c8") + hex("8a") + whole);

    // What happens between packets: our clock is set, another source, timestamp, sequence, payload type, raw bytes.
    save("track", "events",
         std::string("\0\x0a", 2) + whole +
             hex("82fffff000"
                 "8301"
                 "84fffffff0"
                 "8509c4"
                 "8632") +
             whole +
             hex("8660"
                 "87000c"
                 "80e00001000000000100000001") +
             hex("88") + whole);
}

void saveMedia()
{
    const auto rtp = [](const std::string& name, const char* digits) { save("rtp_packet", name, hex(digits)); };
    rtp("plain", "80e0000100000e1011223344"
                 "6588840021");
    rtp("contributors_and_extension", "92600001000000001122334400000001"
                                      "00000002"
                                      "bede0001"
                                      "aabbccdd"
                                      "41");
    rtp("padded", "a0600001000000001122334441"
                  "000003");
    rtp("cut_off_extension", "9060000100000000112233440000ffff");

    save("nal_units", "h264",
         std::string(1, '\0') + block(h264Sps) + block(h264Pps) + block(h264OtherSps) + block(h264Sps) +
             block(hex("658884")) + block(hex("419a24")));
    save("nal_units", "h264_high_profile_with_scaling_lists",
         std::string(1, '\0') + block(hex("6764001facb4165a83c0b50800000fa40003a9803a")));
    save("nal_units", "h265",
         std::string(1, '\x01') + block(h265Vps) + block(h265Sps) + block(h265Pps) + block(hex("2601af06b8")) +
             block(hex("0201d0097e")));

    const std::string step = hex("00"
                                 "0e10"
                                 "02"
                                 "00009c40"
                                 "0700");
    save("media_clock", "regular",
         hex("00015f90"
             "00000000") +
             "\x07" + step + step + step);
    save("media_clock", "sender_reports_and_a_new_connection",
         hex("00001f40"
             "fffffff0") +
             "\x07" + step +
             hex("04"
                 "e3f0a1b280000000"
                 "00000000") +
             step + step + "\x06" + step +
             hex("03"
                 "12345678") +
             step + "\x05" + step +
             hex("01"
                 "80000000") +
             step);

    // Ten minutes of which two frames and two reports come, the second behind a gap.
    const std::string recording = hex("00015f90"
                                      "0000015ba7b50f08"
                                      "0000015ba7be36c8"
                                      "0000015ba7b50f08"
                                      "03"
                                      "00000000");
    const std::string recordedFrame = hex("000e10"
                                          "0900");
    save("recorded_clock", "a_gap", recording + recordedFrame + recordedFrame + hex("03003c") + recordedFrame);
    save("recorded_clock", "a_new_base_and_a_late_report",
         recording + recordedFrame +
             hex("013b9aca00"
                 "05"
                 "0900"
                 "030078") +
             recordedFrame);
    save("recorded_clock", "the_present_day_and_a_resumption",
         recording + recordedFrame +
             hex("02"
                 "eb5f8a8000000000"
                 "00000000") +
             recordedFrame +
             hex("0703"
                 "3b9aca01"
                 "0000015ba7b60f08"
                 "013b9aca00") +
             recordedFrame);

    save("reorder", "in_order",
         hex("08"
             "ffff"
             "64") +
             hex("040101a1"
                 "040101a2"
                 "040101a3"));
    save("reorder", "a_gap_is_filled",
         hex("08"
             "ffff"
             "64") +
             hex("040101a1"
                 "040201a3"
                 "04ff01a2"
                 "040201a4"
                 "01"));
    save("reorder", "a_gap_is_given_up",
         hex("02"
             "0010"
             "14") +
             hex("040101a1"
                 "040201a3"
                 "040101a4"
                 "0020"
                 "01"
                 "0402"
                 "0f") +
             std::string(15, 'x') +
             hex("040101a5"
                 "82"
                 "42"
                 "040501a6"));

    // Choices, then for each frame: kind, slices, size of fragments, sizes of slices, losses.
    const std::string keyFrame = hex("03"
                                     "01"
                                     "14"
                                     "0040"
                                     "0032"
                                     "0000");
    const std::string otherFrame = hex("08"
                                       "00"
                                       "ff"
                                       "0020"
                                       "00");
    const std::string lossyFrame = hex("00"
                                       "01"
                                       "10"
                                       "0040"
                                       "0032"
                                       "0402");
    for (const char choices : {'\0', '\x01', '\x02', '\x07', '\x18'}) {
        save("video_frames", "whole_" + std::to_string(int{choices}),
             std::string(1, choices) + keyFrame + otherFrame + otherFrame + keyFrame);
        save("video_frames", "lossy_" + std::to_string(int{choices}),
             std::string(1, choices) + keyFrame + lossyFrame + otherFrame + keyFrame + otherFrame);
    }
}
}  // namespace

int main(int argc, char** argv)
try {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <root of the source tree>\n";
        return 2;
    }
    root = argv[1];
    saveWire();
    saveDialogues();
    saveRtcp();
    saveDescriptions();
    saveHttp();
    saveNotifications();
    saveLapi();
    saveTelemetry();
    saveAudioInput();
    saveSettings();
    saveEvents();
    saveAlarms();
    saveRecordings();
    saveTracks();
    saveMedia();
    return 0;
} catch (const std::exception& e) {
    std::cerr << "fuzz_seeds: " << e.what() << '\n';
    return 1;
}
