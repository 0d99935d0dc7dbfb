// Writes the seed corpora of the fuzz targets from real frames: every request code of qor-sim's
// command service is dispatched once (as {"robot":1}), and its replies become the seeds of the
// reply readers and the frame reader; the requests become the seeds of the dispatch target.
// The same replies are the seeds of the queries over a connection; the file-transfer seeds
// script complete uploads and downloads.
//
//   fuzz_seeds <corpus directory>     (fuzz/corpus in the source tree)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "messaging/json_text.h"
#include "sim/dispatch.h"
#include "transport/frame_codec.h"

namespace fs = std::filesystem;

namespace {

std::string u8(unsigned v) { return std::string(1, static_cast<char>(v & 0xFF)); }
std::string u16(unsigned v) { return u8(v >> 8) + u8(v); }
std::string u32(std::uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }
std::string sized(const std::string& text) { return u16(static_cast<unsigned>(text.size())) + text; }

void write(const fs::path& directory, const std::string& name, const std::string& bytes) {
    fs::create_directories(directory);
    std::ofstream(directory / name, std::ios::binary) << bytes;
}

std::string hex(unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", code);
    return text;
}

// The reader of fuzz_replies for a reply code, and its parameter.
std::pair<unsigned, unsigned> readerOf(unsigned code) {
    static const std::map<unsigned, unsigned> readers = {{0x3A03, 1}, {0x2F03, 2}, {0x2F26, 3}, {0x2C03, 4},
                                                         {0x4806, 5}, {0x4103, 6}, {0x4106, 7}, {0x4119, 8}};
    const auto found = readers.find(code);
    if (found == readers.end()) return {0, code};
    return {found->second, code == 0x3A03 ? 1 + 2 : 0};
}

// What the file service answers: a frame count, then code index and text per frame.
std::string answers(std::initializer_list<std::pair<unsigned, std::string>> frames) {
    std::string bytes = u8(static_cast<unsigned>(frames.size()));
    for (const auto& [index, text] : frames) bytes += u8(index) + sized(text);
    return bytes;
}

void fileTransferSeeds(const fs::path& root) {
    const fs::path dir = root / "fuzz_file_transfer";
    // Indexes into the target's list of file-service replies.
    enum { Data = 0, Finish = 2, DownloadAnswer = 3, UploadAnswer = 4, UploadDone = 5, Notice = 6 };
    const std::string yes = R"({"answer":"yes"})", no = R"({"answer":"no"})";
    const std::string chunk = std::string("\x00\x01", 2) + std::string(256, 'D');
    write(dir, "upload_request", u8(0) + answers({{UploadAnswer, yes}}));
    write(dir, "upload_refused", u8(0) + answers({{UploadAnswer, no}}));
    write(dir, "upload_file", u8(1) + answers({{UploadAnswer, yes}}) + answers({}) + answers({}) + answers({}) +
                                  answers({{UploadDone, R"({"finish":true})"}}));
    write(dir, "upload_over", u8(2) + answers({{UploadDone, R"({"finish":true})"}}));
    write(dir, "download", u8(3) + answers({{DownloadAnswer, yes}}) + answers({{Data, chunk}}) +
                               answers({{Data, chunk}}) + answers({{Data, std::string("\x00\x02", 2) + "tail"}}) +
                               answers({{Finish, R"({"finish":true})"}}) + answers({}));
    write(dir, "download_refused", u8(3) + answers({{DownloadAnswer, no}}));
    write(dir, "chunks_with_notice", u8(4) + answers({{Data, chunk}, {Notice, R"({"kind":1,"data":"x","code":1})"}}) +
                                         answers({{Finish, "{}"}, {Data, chunk}}) + answers({{Finish, "{}"}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path scratch = fs::temp_directory_path() / "qor-fuzz-seeds";
    const qor::sim::HandlerTables tables =
        qor::sim::makeHandlerTables((scratch / "jobs").string(), (scratch / "files").string());
    const std::string request = qor::json::write(qor::sim::member("robot", 1));

    std::map<unsigned, std::string> replies;  // one text per reply code
    for (unsigned code : tables.command.codes()) {
        qor::sim::Controller controller(1, 1);
        qor::sim::Outbox out;
        qor::sim::dispatch(tables.command, controller, code, request, out);
        // robots, robot type; service, code, tick, payload
        write(root / "fuzz_sim_dispatch", hex(code), u8(0) + u8(1) + u8(0) + u16(code) + u8(10) + sized(request));
        for (const qor::sim::Outgoing& frame : out.frames()) {
            if (!frame.raw) replies.emplace(frame.code, qor::json::write(frame.body));
        }
    }
    for (unsigned code : tables.files.codes()) {
        const std::string file = qor::json::write(qor::sim::member("name", "R1/A.JBR"));
        write(root / "fuzz_sim_dispatch", "file_" + hex(code), u8(0) + u8(1) + u8(2) + u16(code) + u8(0) + sized(file));
    }

    std::string stream;
    unsigned query = 0;
    for (const auto& [code, payload] : replies) {
        const std::string text = payload.substr(0, payload.size() - 1);  // as the receiver sees it
        const auto [reader, parameter] = readerOf(code);
        write(root / "fuzz_replies", hex(code), u8(reader) + u16(parameter) + text);
        const std::string frame = assemblySendMessage(static_cast<Strategy>(code), payload);
        // split seed, longest piece, code and changed byte of the built frame, then the stream
        write(root / "fuzz_frames", hex(code), u32(code) + u8(7) + u16(code) + u16(3) + frame);
        if (stream.size() < 2048) stream += frame;
        // query (an index into the target's list, taken modulo its length), second code, text
        write(root / "fuzz_api_replies", hex(code), u8(query++) + u16(code) + text);
        // The same reply with every member wrapped in an object: each has the wrong JSON type.
        Json::Value body, wrong(Json::objectValue);
        if (qor::json::parse(text, body) && body.isObject()) {
            for (const std::string& name : body.getMemberNames()) wrong[name] = qor::sim::member("value", body[name]);
            const std::string confused = qor::json::write(wrong);
            write(root / "fuzz_replies", hex(code) + "_wrong_types",
                  u8(reader) + u16(parameter) + confused.substr(0, confused.size() - 1));
        }
    }
    // Replies the command service sends without being asked, and nesting beyond the reader's limit.
    const std::pair<const char*, std::string> extra[] = {
        {"job_names", u8(0) + u16(0x5534) + R"({"robot":1,"listnum":2,"jobfilelist":[{"name":"A.JBR"},{"name":"B.JBR"}]})"},
        {"error", u8(0) + u16(0x2B04) + R"({"kind":2,"data":"motion requested while servo power is off","code":2001})"},
        {"warning", u8(0) + u16(0x2B03) + R"({"kind":1,"data":"unsupported request 0x2F00","code":1001})"},
        {"deep", u8(9) + u16(0) + std::string(1001, '[') + std::string(1001, ']')},
        {"deep_dh", u8(1) + u16(1 + 2) + R"({"Link":)" + std::string(1001, '[') + std::string(1001, ']') + "}"},
    };
    for (const auto& [name, bytes] : extra) write(root / "fuzz_replies", name, bytes);
    write(root / "fuzz_frames", "stream", u32(1) + u8(63) + u16(0x2F08) + u16(0) + stream);
    fileTransferSeeds(root);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
