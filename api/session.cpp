#include "api/session.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "api/request.h"
#include "qor_host/connection.h"
#include "transport/asio_tcp_backend.h"
#include "transport/console.h"
#include "transport/waiting.h"

namespace qor::api {

std::mutex defaultPortMutex;
std::string defaultPort = "5000";

namespace {

using Clock = std::chrono::steady_clock;

// The heartbeat: the servo state query, the cheapest request every controller answers.
constexpr unsigned kHeartbeatRequest = 0x2002;


// A thread cannot join itself: it is let go instead, and ends on its own.
void joinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void closeQuietly(const std::shared_ptr<CommunicationBackendBase>& link) {
    if (!link) return;
    try {
        link->closeConnection();
    } catch (const std::exception& e) {
        reportException(e.what());
    }
}

}  // namespace

std::string defaultFileServicePort() {
    std::lock_guard<std::mutex> lock(defaultPortMutex);
    return defaultPort;
}

bool isPortText(const std::string& port) {
    if (port.empty() || port.size() > 5 || port[0] == '0') return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::stoi(port) <= 65535;
}

Session::Session(int handle, std::string ip, std::string port, ConnectionRole role, const Timeouts& timeouts,
                 std::string fileServicePort)
    : handle_(handle),
      ip_(std::move(ip)),
      port_(std::move(port)),
      role_(role),
      dispatcher_(std::make_shared<qor::transport::CallbackDispatcher>("Service IP = " + ip_)),
      timeouts_(timeouts),
      fileServicePort_(std::move(fileServicePort)),
      state_(CLOSED) {
    dispatcher_->setHandle(handle);
    for (auto& queue : queues_) queue = std::make_shared<QueueMotion>();
}

Session::~Session() {
    // Dropped without close() (a failed open, or the registry's table at exit): only the
    // reconnect attempts end here. The link and the callback thread go with the last operation
    // still using them, so that nothing is closed under an operation that runs at exit.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    stopReconnecting_.notify_all();
    joinUnlessSelf(reconnector_);
}

std::shared_ptr<CommunicationBackendBase> Session::openLink() {
    auto link = std::make_shared<AsioTCPBackend>(ip_, port_, role_, dispatcher_, weak_from_this());
    link->setHandle(handle_);
    link->setTimeouts(timeouts());
    bool connected = false;
    try {
        connected = link->connect();
    } catch (const std::exception& e) {
        qor::console::errorLine(std::string("Connect error: ") + e.what());
    }
    return connected ? link : nullptr;
}

bool Session::open() {
    std::lock_guard<std::mutex> opening(openMutex_);
    auto fresh = openLink();
    if (!fresh) return false;
    closeQuietly(install(std::move(fresh)));
    return true;
}

int Session::reconnect() {
    std::lock_guard<std::mutex> opening(openMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return DISCONNECT;
    }
    auto fresh = openLink();
    if (!fresh) return DISCONNECT;
    // The old link goes after the new one is in place: operations still waiting on it end.
    closeQuietly(install(std::move(fresh)));
    return state() == CONNECTED ? SUCCESS : DISCONNECT;
}

std::shared_ptr<CommunicationBackendBase> Session::install(std::shared_ptr<CommunicationBackendBase> fresh) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return fresh;  // closed meanwhile: the new link goes at once
    std::shared_ptr<CommunicationBackendBase> old = std::move(link_);
    link_ = std::move(fresh);
    if (!old && state_ == CLOSED) {
        // The first link: the handle is not known to anyone yet, so there is nobody to tell.
        state_ = CONNECTED;
    }
    if (link_->getConnectState()) {
        changeStateLocked(CONNECTED, "");
    } else {
        // Lost before it was in place: its break was not taken for this session's.
        changeStateLocked(LOST, "closed by peer");
        if (timeouts_.reconnect) startReconnectingLocked();
    }
    return old;
}

void Session::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        closed_ = true;
    }
    stopReconnecting_.notify_all();
    joinUnlessSelf(reconnector_);
    std::lock_guard<std::mutex> opening(openMutex_);
    std::shared_ptr<CommunicationBackendBase> link;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link = std::move(link_);
        if (state_ != CLOSED) changeStateLocked(CLOSED, "closed by caller");
    }
    closeQuietly(link);
    dispatcher_->finish();
}

std::shared_ptr<CommunicationBackendBase> Session::link() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_;
}

std::shared_ptr<CommunicationBackendBase> Session::connectedLink() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_ && link_->getConnectState() ? link_ : nullptr;
}

std::shared_ptr<QueueMotion> Session::queue(int robot) const {
    if (robot < 1 || robot > kRobots) return nullptr;
    return queues_[static_cast<std::size_t>(robot - 1)];
}

int Session::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

Timeouts Session::timeouts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
}

void Session::setTimeouts(const Timeouts& timeouts) {
    std::shared_ptr<CommunicationBackendBase> link;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timeouts_ = timeouts;
        link = link_;
        if (state_ == LOST && timeouts.reconnect && !closed_) startReconnectingLocked();
    }
    if (link) link->setTimeouts(timeouts);
}

std::string Session::fileServicePort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileServicePort_;
}

void Session::setFileServicePort(const std::string& port) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileServicePort_ = port;
}

void Session::changeStateLocked(int state, const std::string& reason) {
    if (state_ == state) return;
    state_ = state;
    // Queued, not called: the callback runs on the callback thread, with no lock held.
    dispatcher_->queueState(state, reason);
}

void Session::connectionEnded(CommunicationBackendBase& connection, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || link_.get() != &connection) return;  // a link already replaced or closed
    changeStateLocked(LOST, reason);
    if (timeouts_.reconnect) startReconnectingLocked();
}

void Session::startReconnectingLocked() {
    if (reconnecting_ || closed_) return;
    // A loop that ended has let go of mutex_ for the last time: joining it here is short.
    if (reconnector_.joinable()) reconnector_.join();
    reconnecting_ = true;
    reconnector_ = std::thread([this] { reconnectLoop(); });
}

void Session::reconnectLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changeStateLocked(RECONNECTING, "");
    int pauseMs = std::max(1, timeouts_.reconnectMinMs);
    for (;;) {
        const auto until = Clock::now() + std::chrono::milliseconds(pauseMs);
        qor::transport::waitUntil(stopReconnecting_, lock, until, [this] { return closed_ || state_ == CONNECTED; });
        if (closed_ || state_ == CONNECTED) break;
        lock.unlock();
        std::shared_ptr<CommunicationBackendBase> old;
        bool opened = false;
        {
            std::lock_guard<std::mutex> opening(openMutex_);
            if (auto fresh = openLink()) {
                old = install(std::move(fresh));
                opened = true;
            }
        }
        closeQuietly(old);
        lock.lock();
        if (opened && state_ == CONNECTED) break;
        if (state_ != CONNECTED && state_ != CLOSED) changeStateLocked(RECONNECTING, "");
        pauseMs = std::min(std::max(pauseMs * 2, 1), std::max(timeouts_.reconnectMaxMs, timeouts_.reconnectMinMs));
    }
    // The last touch of mutex_ by this thread.
    reconnecting_ = false;
}

void Session::sendHeartbeat(CommunicationBackendBase& connection) {
    MessageBaseStrategy* store = connection.getMessageByStrategy(RecvServoStatus::kCode);
    if (!store) return;
    // A query of the same reply under way shows the link alive by its own reply.
    std::unique_lock<std::mutex> turn(store->exchangeMutex(), std::try_to_lock);
    if (!turn.owns_lock()) return;
    // Nobody takes the heartbeat's reply: it is dropped when it comes, never taken for the
    // answer to a later query.
    store->oweReply(connection.timeouts().replyMs);
    static const std::string request = qor::json::write(robotBody(1));
    connection.sendFrame(kHeartbeatRequest, request);
}

}  // namespace qor::api

void set_default_file_service_port(const std::string& port) {
    if (!qor::api::isPortText(port)) return;
    std::lock_guard<std::mutex> lock(qor::api::defaultPortMutex);
    qor::api::defaultPort = port;
}

std::string get_default_file_service_port() { return qor::api::defaultFileServicePort(); }
