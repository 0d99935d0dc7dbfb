// Request dispatch of qor-sim: one handler per request code, grouped in one table per service
// (command, servo streaming, file service). A handler reads the request JSON, changes the
// controller model and puts its replies and notifications into an Outbox; the server then
// frames and sends them. Whatever a request holds, dispatch never throws: an unknown code, text
// that is not JSON or a key of the wrong type is answered with a warning notification.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/json.h>

#include "sim/controller.h"

namespace qor::sim {

/// Notification frames and the "kind" and "code" values they carry.
namespace notice {
constexpr unsigned kWarningFrame = 0x2B03;
constexpr unsigned kErrorFrame = 0x2B04;
constexpr int kWarningKind = 1;
constexpr int kErrorKind = 2;
// Warnings: the request was not carried out.
constexpr int kUnsupportedRequest = 1001;  ///< no handler for the code on this service
constexpr int kMalformedRequest = 1002;    ///< not a JSON object, or a key missing or of the wrong type
constexpr int kUnknownRobot = 1003;        ///< robot number outside 1..robots
constexpr int kValueOutOfRange = 1004;     ///< a setting outside its range
constexpr int kRefused = 1005;             ///< refused in the current servo state
constexpr int kNotSimulated = 1006;        ///< understood, but beyond what the model simulates
constexpr int kUnknownName = 1007;         ///< no global position or variable of that name
constexpr int kReplyTooLarge = 1008;       ///< the reply would not fit into one frame
/// Longest "data" text of a notification, in bytes: texts that quote a client's values are cut.
constexpr std::size_t kMaxNoticeText = 512;
// Errors: the robot entered servo state 2.
constexpr int kMotionWithoutPower = 2001;  ///< motion requested while servo power is off
}  // namespace notice

/// One frame to send: a reply to the requester or a notification.
struct Outgoing {
    Outgoing(unsigned c = 0, Json::Value b = Json::Value(), bool n = false, bool bc = false)
        : code(c), body(std::move(b)), notification(n), broadcast(bc) {}
    unsigned code = 0;
    Json::Value body;
    bool notification = false;
    bool broadcast = false;  ///< errors go to every command client, not only the requester
    bool raw = false;        ///< `bytes` is the payload as it goes out (file data), not `body`
    std::string bytes;
};

class Outbox {
public:
    void reply(unsigned code, Json::Value body) { frames_.push_back({code, std::move(body), false, false}); }
    /// A reply whose payload is `bytes` exactly (file data; the receiver drops the last byte).
    void rawReply(unsigned code, std::string bytes) {
        Outgoing frame(code);
        frame.raw = true;
        frame.bytes = std::move(bytes);
        frames_.push_back(std::move(frame));
    }
    /// A warning to the requester (0x2B03).
    void warning(int code, const std::string& text);
    /// An error for every command client (0x2B04).
    void error(int code, const std::string& text);
    void append(const Outbox& other) { frames_.insert(frames_.end(), other.frames_.begin(), other.frames_.end()); }
    const std::vector<Outgoing>& frames() const { return frames_; }

private:
    std::vector<Outgoing> frames_;
};

/// A request that cannot be carried out; dispatch answers it with a warning of `code`.
class RequestError : public std::runtime_error {
public:
    RequestError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

using Handler = std::function<void(Controller&, const Json::Value& request, Outbox&)>;
/// A handler of requests whose payload is data, not JSON: it gets the payload bytes as they came.
using RawHandler = std::function<void(Controller&, const std::string& payload, Outbox&)>;

class HandlerTable {
public:
    /// Registers the handler of `code`; a code is registered once.
    void add(unsigned code, Handler handler);
    const Handler* find(unsigned code) const;
    /// Every registered request code, ascending.
    std::vector<unsigned> codes() const;
    bool empty() const { return handlers_.empty(); }
    /// Registers the data handler of `code`; a code is registered once, as either kind.
    void addRaw(unsigned code, RawHandler handler);
    const RawHandler* findRaw(unsigned code) const;

private:
    std::map<unsigned, Handler> handlers_;
    std::map<unsigned, RawHandler> rawHandlers_;
};

/// Advances the model by `seconds` of simulated time (motion, running programs). Frames it
/// puts into the Outbox go to every command client.
using Ticker = std::function<void(Controller&, double seconds, Outbox&)>;

class JobPrograms;
class QueueRunner;
class FileTransfers;

struct HandlerTables {
    HandlerTable command;
    HandlerTable streaming;
    HandlerTable files;
    /// Run by the server on every clock tick, in registration order.
    std::vector<Ticker> tickers;
    /// The job programs and motion queues, read by the live view (set by their families); the
    /// file service settles job files through the job programs before it touches them.
    std::shared_ptr<JobPrograms> jobs;
    std::shared_ptr<const QueueRunner> queues;
    /// The file service's transfers in progress (set by the file family).
    std::shared_ptr<const FileTransfers> transfers;
    /// Run by the server when a connection closes, with the number currentSession() gave its
    /// requests: what a family kept for the connection goes with it.
    std::vector<std::function<void(int session)>> sessionEnded;
};

/// Every family's handlers; each family registers its requests in its own handlers_*.cpp.
/// Job files live in `jobDirectory` (empty: the default job directory of job_store.h).
HandlerTables makeHandlerTables(const std::string& jobDirectory = std::string(),
                                const std::string& fileDirectory = std::string());
void registerServoHandlers(HandlerTables& tables);
void registerStateHandlers(HandlerTables& tables);
void registerMotionHandlers(HandlerTables& tables);
void registerJobHandlers(HandlerTables& tables, const std::string& jobDirectory);
void registerFrameHandlers(HandlerTables& tables);
void registerGlobalHandlers(HandlerTables& tables);
void registerKinematicHandlers(HandlerTables& tables);
void registerDiagnosticHandlers(HandlerTables& tables);
void registerIoHandlers(HandlerTables& tables);
void registerRemoteHandlers(HandlerTables& tables);
/// File service and the file listings of the command service; other files than job files
/// live in `fileDirectory` (empty: the default of file_store.h).
void registerFileHandlers(HandlerTables& tables, const std::string& jobDirectory, const std::string& fileDirectory);

/// The connection whose request is being handled: a number the server gives each connection,
/// 0 outside a request. Handlers that keep state per connection key it by this.
int currentSession();
/// Set by the server around each dispatch.
void setCurrentSession(int session);
void registerWeldHandlers(HandlerTables& tables);
void registerConveyorHandlers(HandlerTables& tables);
void registerVisionHandlers(HandlerTables& tables);
void registerLaserHandlers(HandlerTables& tables);
void registerQueueHandlers(HandlerTables& tables);
void registerTrackHandlers(HandlerTables& tables);

/// Handles one received request: `payload` is the complete frame payload.
void dispatch(const HandlerTable& table, Controller& controller, unsigned code, const std::string& payload,
              Outbox& out);

// Reading requests: each throws RequestError with a message naming the key.
/// The integer under `key`; kMalformedRequest when it is missing or not an integer.
int intArg(const Json::Value& request, const char* key);
/// The first of `keys` present, as an integer.
int intArg(const Json::Value& request, const std::vector<const char*>& keys);
/// The number under `key` as a double.
double realArg(const Json::Value& request, const char* key);
/// The boolean under `key`.
bool boolArg(const Json::Value& request, const char* key);
/// The text under `key`.
std::string textArg(const Json::Value& request, const char* key);
/// The object under `key`.
const Json::Value& objectArg(const Json::Value& request, const char* key);
/// The first `count` numbers of the array under `key`.
std::vector<double> realArrayArg(const Json::Value& request, const char* key, std::size_t count);
/// The first `count` numbers of `value`, an array that messages call `what`.
std::vector<double> realValues(const Json::Value& value, std::size_t count, const std::string& what);
/// Every integer of the array under `key`; kMalformedRequest when it is not an array of at
/// most `maxCount` integers.
std::vector<int> intArrayArg(const Json::Value& request, const char* key, std::size_t maxCount);
/// The robot addressed by "robot" (robot 1 when the key is absent); kUnknownRobot when the
/// controller has no such robot.
int robotArg(const Controller& controller, const Json::Value& request);
/// `value` when it lies in `range`, else kValueOutOfRange naming `what`.
int checkedRange(int value, Range range, const char* what);
/// `value` when it lies in min..max (inclusive), else kValueOutOfRange naming `what`.
double checkedRange(double value, double min, double max, const char* what);

/// Whether `body` fits into one frame as the server writes it (at most 65535 bytes of text).
bool fitsOneFrame(const Json::Value& body);

/// "0x2002" for 0x2002.
std::string hexCode(unsigned code);
/// A JSON object with one member.
Json::Value member(const char* key, Json::Value value);
/// The values as a JSON array of reals.
template <class Values>
Json::Value realArray(const Values& values) {
    Json::Value array(Json::arrayValue);
    for (double v : values) array.append(v);
    return array;
}
/// The values as a JSON array of integers.
template <class Values>
Json::Value intArray(const Values& values) {
    Json::Value array(Json::arrayValue);
    for (int v : values) array.append(v);
    return array;
}

}  // namespace qor::sim
