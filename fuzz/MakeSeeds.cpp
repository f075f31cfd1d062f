// Writes the seeds of the corpora: what well-behaved and odd devices send, in the form in which each target takes it.
//
//     fuzz_seeds <root of the source tree>
//
// Only needed when the form of a target's input has changed, or for a new target; the seeds are kept in fuzz/corpus.
#include "FuzzTarget.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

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
    return 0;
} catch (const std::exception& e) {
    std::cerr << "fuzz_seeds: " << e.what() << '\n';
    return 1;
}
