// The file-transfer client fed arbitrary replies and chunk streams. The connection is scripted
// by the input: every frame the client sends is answered by up to two frames of the file
// service (an answer, a chunk, the finish reply or another code) with arbitrary text, until the
// script runs out and the connection breaks.
//
// Checked: no operation waits without a bound, no frame sent exceeds the frame limit, every
// operation ends once the connection breaks, and a download never writes more than the chunks
// carried.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "files/file_transfers.h"
#include "fuzz/fuzz_support.h"
#include "messaging/message_manager.h"
#include "transport/frame_codec.h"

namespace {

// What the file service may answer with; the last entry stands for a code nobody awaits.
const unsigned kServiceReplies[] = {RecvDownloadFileData::kCode, RecvDownloadFileData::kCode, RecvDownloadFinish::kCode,
                                    RecvDownloadRespond::kCode,  RecvUploadRespond::kCode,    RecvUploadSuccess::kCode,
                                    0x2B03};

class ScriptedConnection : public CommunicationBackendBase {
public:
    explicit ScriptedConnection(qor::fuzz::Bytes& script) : script_(script) {
        Timeouts waits;
        waits.replyMs = 1;  // a reply is there at once or never: waits end quickly
        setTimeouts(waits);
    }

    bool connect() override { return true; }
    // The file service sends no notifications.
    void setNotificationCallback(ReceiveSystemMessage&, ErrorWarningCallback) override {}
    bool closeConnection() override {
        broken_ = true;
        return true;
    }
    bool getConnectState() const override { return !broken_; }
    std::string getIp() const override { return "127.0.0.1"; }
    std::string getPort() const override { return "5000"; }
    bool sendData(unsigned int code, const std::string& payload) override {
        return sendFrame(code, payload) == SendResult::Sent;
    }
    SendResult sendFrame(unsigned int code, const std::string& payload) override {
        QOR_FUZZ_CHECK(payload.size() <= qor::frame::kMaxPayload);
        QOR_FUZZ_CHECK(code <= 0xFFFF);
        if (broken_ || script_.remaining() == 0) {
            broken_ = true;
            return SendResult::Failed;
        }
        // Per request: number of answers (1 byte, modulo 3), then per answer the code (1 byte,
        // an index into kServiceReplies), the text length (2) and the text.
        for (unsigned n = script_.u8() % 3; n > 0; --n) {
            const unsigned reply = kServiceReplies[script_.u8() % std::size(kServiceReplies)];
            const std::string text = script_.text();
            if (reply == RecvDownloadFileData::kCode && text.size() > fileoperation::kDownloadChunkPrefix) {
                chunkBytes_ += text.size() - fileoperation::kDownloadChunkPrefix;
            }
            if (MessageBaseStrategy* store = replies_.find(reply)) store->processingData(text);
        }
        return SendResult::Sent;
    }
    MessageBaseStrategy* waitingMessage(unsigned int code, int timeoutMs) override {
        std::string ignored;
        return waitingMessageText(code, timeoutMs, ignored);
    }
    // Every reply was delivered when its request was sent: a wait can only take what is there.
    MessageBaseStrategy* waitingMessageText(unsigned int code, int timeoutMs, std::string& text) override {
        QOR_FUZZ_CHECK(timeoutMs != 0);  // 0 would wait without limit
        MessageBaseStrategy* store = replies_.find(code);
        return store && store->waitForDelivery(-1, &text) ? store : nullptr;
    }
    MessageBaseStrategy* waitingAnyText(std::initializer_list<unsigned> codes, int timeoutMs, std::string& text) override {
        QOR_FUZZ_CHECK(timeoutMs != 0);
        return replies_.waitAny(codes, -1, text);
    }
    MessageBaseStrategy* getMessageByStrategy(unsigned int code) override { return replies_.find(code); }
    void setCallbackWhenRecv(ReceiveCallback) override {}

    std::size_t chunkBytes() const { return chunkBytes_; }

private:
    qor::fuzz::Bytes& script_;
    MessageManager replies_;
    bool broken_ = false;
    std::size_t chunkBytes_ = 0;
};

struct LocalFiles {
    std::string upload = "/tmp/qor-fuzz-upload-" + std::to_string(::getpid()) + ".JBR";
    std::string download = "/tmp/qor-fuzz-download-" + std::to_string(::getpid()) + ".JBR";
    LocalFiles() { std::ofstream(upload, std::ios::binary) << std::string(600, 'J'); }
    ~LocalFiles() {
        std::remove(upload.c_str());
        std::remove(download.c_str());
    }
};

std::uintmax_t fileSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<std::uintmax_t>(file.tellg()) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const LocalFiles files;
    // operation (1 byte), then the answers to each request the operation sends
    qor::fuzz::Bytes script(data, size);
    const unsigned operation = script.u8();
    ScriptedConnection connection(script);
    using namespace fileoperation;
    switch (operation % 5) {
        case 0:
            send_upload_file_request(&connection, "R1/A.JBR", 600);
            break;
        case 1:
            upload_single_file_to_path(&connection, files.upload, "R1/A.JBR");
            break;
        case 2:
            send_upload_file_over(&connection);
            break;
        case 3:
            if (request_download(&connection, "R1/A.JBR") != DownloadAnswer::Accepted) break;
            [[fallthrough]];
        default:
            // A download that fails keeps what an earlier input put there.
            std::remove(files.download.c_str());
            download_single_file_to_path(&connection, files.download);
            QOR_FUZZ_CHECK(fileSize(files.download) <= connection.chunkBytes());
            send_download_file_over(&connection);
            break;
    }
    return 0;
}
