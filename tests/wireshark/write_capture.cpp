// Writes the capture the dissector tests read: a known exchange of frames between a host and a
// controller on the command, servo-streaming and file ports and on a port of no service, with
// a frame split over three segments, segments that carry several frames, a frame with a wrong
// CRC and a frame whose payload stands in for an empty one.
//   qor_wireshark_capture FILE.pcapng
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "transport/frame_codec.h"
#include "transport/pcapng_writer.h"

namespace {

using qor::capture::PcapngWriter;
using qor::capture::TcpConversation;

std::string frame(unsigned code, const std::string& payload) {
    return assemblySendMessage(static_cast<Strategy>(code), payload);
}

class Capture {
public:
    explicit Capture(std::ostream& out) : writer_(out) {}

    TcpConversation connection(const std::string& address, std::uint16_t hostPort, std::uint16_t servicePort) {
        TcpConversation tcp(writer_, *qor::capture::makeEndpoint(address, hostPort),
                            *qor::capture::makeEndpoint(address, servicePort));
        tcp.open(tick());
        return tcp;
    }
    std::int64_t tick() { return time_ += 1000; }
    bool good() const { return writer_.good(); }

private:
    PcapngWriter writer_;
    std::int64_t time_ = 1'700'000'000'000'000;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: qor_wireshark_capture FILE.pcapng\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    Capture capture(out);
    const bool host = true;
    const bool controller = false;

    // The command port: a query and its reply, one segment each.
    TcpConversation command = capture.connection("127.0.0.1", 40001, 9000);
    command.send(capture.tick(), host, frame(0x2002, "{\"robot\":1}\n"));
    command.send(capture.tick(), controller, frame(0x2003, "{\"state\":3}\n"));
    // A request split over three segments: inside the header, then inside the payload.
    const std::string split = frame(0x3601, "{\"index\":3,\"robot\":1,\"value\":1}\n");
    command.send(capture.tick(), host, split.substr(0, 4));
    command.send(capture.tick(), host, split.substr(4, 10));
    command.send(capture.tick(), host, split.substr(14));
    // Three frames in one segment: a reply, a notification and another reply.
    command.send(capture.tick(), controller,
                 frame(0x3603, "{\"value\":[0,0,1]}\n") +
                     frame(0x2B03, "{\"code\":1001,\"data\":\"unsupported request\",\"kind\":1}\n") +
                     frame(0x2003, "{\"state\":1}\n"));
    // A segment with one whole frame and the start of the next, whose rest follows.
    const std::string second = frame(0x2602, "{\"robot\":1}\n");
    command.send(capture.tick(), host, frame(0x2002, "{\"robot\":1}\n") + second.substr(0, 5));
    command.send(capture.tick(), host, second.substr(5));
    // A reply whose CRC is wrong, then a good one.
    std::string bad = frame(0x2603, "{\"speed\":20}\n");
    bad.back() = static_cast<char>(bad.back() ^ 0x5A);
    command.send(capture.tick(), controller, bad);
    command.send(capture.tick(), controller, frame(0x2603, "{\"speed\":25}\n"));
    // An empty payload (sent as its stand-in text) and a code the library does not know.
    command.send(capture.tick(), host, frame(0x3201, ""));
    command.send(capture.tick(), host, frame(0x7ABC, "{}"));
    // A frame without payload, as a controller may send one: receivers skip its CRC.
    command.send(capture.tick(), controller, std::string("\x4E\x66\x00\x00\x55\x22\x00\x00\x00\x00", 10));
    command.close(capture.tick(), host);

    // Servo streaming.
    TcpConversation streaming = capture.connection("127.0.0.1", 40002, 7000);
    streaming.send(capture.tick(), host, frame(0x9521, "{\"robot\":1,\"timestamp\":1,\"value\":[0,0,90,0,-90,0,0]}\n"));
    streaming.close(capture.tick(), host);

    // The file service: an upload of a file whose bytes look like JSON.
    TcpConversation files = capture.connection("127.0.0.1", 40003, 5000);
    files.send(capture.tick(), host, frame(0x5501, "{\"name\":\"job/R1/A.JBR\",\"size\":12}\n"));
    files.send(capture.tick(), controller, frame(0x5502, "{\"answer\":\"yes\"}\n"));
    files.send(capture.tick(), host, frame(0x5511, "{\"lines\":[]}"));
    files.send(capture.tick(), host, frame(0x5512, ""));
    files.send(capture.tick(), controller, frame(0x5513, "{\"finish\":true}\n"));
    files.close(capture.tick(), host);

    // Port 6001, no service of the dissector's: decoded only when asked ("Decode As").
    TcpConversation other = capture.connection("127.0.0.1", 40004, 6001);
    other.send(capture.tick(), host, frame(0x2002, "{\"robot\":2}\n"));
    other.close(capture.tick(), host);

    // The command port over IPv6.
    TcpConversation v6 = capture.connection("::1", 40005, 9000);
    v6.send(capture.tick(), host, frame(0x2102, "{\"robot\":1}\n"));
    v6.close(capture.tick(), host);

    out.close();
    if (!capture.good() || !out) {
        std::cerr << "qor_wireshark_capture: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
