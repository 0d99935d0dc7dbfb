// qor-sim's request dispatch fed arbitrary frames: a fresh controller (robot count and type
// from the first bytes) receives a sequence of requests, each on one of the three services with
// any code and payload, and the clock ticks between them.
//
// Dispatch must answer everything itself (it never throws), and every frame it answers with
// must be writable as the server writes it: JSON text, or raw file data, that either fits one
// frame or is refused by the server's size check.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "messaging/json_text.h"
#include "sim/dispatch.h"
#include "transport/frame_codec.h"

namespace fs = std::filesystem;

namespace {

// Job and other files of the simulated controller live in a directory of this run, emptied
// from time to time so that a long run does not fill the disk with the names it invents.
struct Directories {
    fs::path root = fs::temp_directory_path() / ("qor-fuzz-sim-" + std::to_string(::getpid()));
    std::string jobs = (root / "jobs").string();
    std::string files = (root / "files").string();
    ~Directories() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void tidy(std::size_t run) {
        if (run % 4096 != 0) return;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void checkAnswers(const qor::sim::Outbox& out) {
    for (const qor::sim::Outgoing& frame : out.frames()) {
        QOR_FUZZ_CHECK(frame.code <= 0xFFFF);
        if (frame.raw) continue;
        const std::string text = qor::json::write(frame.body);
        if (text.size() > qor::frame::kMaxPayload) continue;  // refused by the server, with one line
        Json::Value again;
        QOR_FUZZ_CHECK(qor::json::parse(text, again));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Directories directories;
    static const qor::sim::HandlerTables tables = qor::sim::makeHandlerTables(directories.jobs, directories.files);
    static std::size_t runs = 0;
    directories.tidy(++runs);

    // robots (1 byte), robot type (1), then requests: service (1), code (2), clock tick in ms
    // after it (1), payload length (2) and payload
    qor::fuzz::Bytes input(data, size);
    const int robots = 1 + static_cast<int>(input.u8() % 4);
    qor::sim::Controller controller(robots, static_cast<int>(input.u8() % 25));
    qor::sim::setCurrentSession(1);
    while (input.remaining() > 0) {
        const unsigned service = input.u8();
        const unsigned code = input.u16();
        const unsigned tickMs = input.u8();
        const std::string payload = input.text();
        const qor::sim::HandlerTable& table = service % 3 == 0   ? tables.command
                                              : service % 3 == 1 ? tables.streaming
                                                                 : tables.files;
        qor::sim::Outbox out;
        qor::sim::dispatch(table, controller, code, payload, out);
        checkAnswers(out);
        qor::sim::Outbox ticked;
        for (const qor::sim::Ticker& tick : tables.tickers) tick(controller, tickMs / 1000.0, ticked);
        checkAnswers(ticked);
    }
    qor::sim::setCurrentSession(0);
    return 0;
}
