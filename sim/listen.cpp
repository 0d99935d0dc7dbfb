/*
 * Binds listening sockets and runs an accept loop that rearms itself. Each accepted socket goes to
 * the caller's handler and the next accept is posted at once, while a failed accept first waits
 * kAcceptRetryPause on the retry timer. All pending callbacks share one handler through a shared
 * pointer and hold the acceptor, timer and stop flag by reference.
 */
#include "sim/listen.h"

#include <chrono>
#include <memory>

namespace qor::sim {

namespace {

constexpr std::chrono::milliseconds kAcceptRetryPause{100};

using Take = std::function<void(asio::ip::tcp::socket)>;

void acceptNext(asio::ip::tcp::acceptor& acceptor, asio::steady_timer& retry, const bool& stopped,
                std::shared_ptr<const Take> take) {
    acceptor.async_accept([&acceptor, &retry, &stopped, take](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        // Closing the acceptor or setting the flag ends the loop here, because no further accept
        // or wait is posted.
        if (ec == asio::error::operation_aborted || stopped || !acceptor.is_open()) return;
        if (ec) {
            retry.expires_after(kAcceptRetryPause);
            retry.async_wait([&acceptor, &retry, &stopped, take](const asio::error_code& waited) {
                if (!waited && !stopped) acceptNext(acceptor, retry, stopped, take);
            });
            return;
        }
        (*take)(std::move(socket));
        acceptNext(acceptor, retry, stopped, take);
    });
}

}  // namespace

void listenOn(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint, asio::error_code& ec) {
    acceptor.open(endpoint.protocol(), ec);
#if !defined(_WIN32)
    if (!ec) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
}

void acceptEach(asio::ip::tcp::acceptor& acceptor, asio::steady_timer& retry, const bool& stopped,
                std::function<void(asio::ip::tcp::socket)> take) {
    acceptNext(acceptor, retry, stopped, std::make_shared<const Take>(std::move(take)));
}

}  // namespace qor::sim
