// Listening sockets that a restarted simulator can bind again at once, and the accept loop of
// the side ports (live view, control port).
#pragma once

#include <functional>

#include <asio.hpp>

namespace qor::sim {

/// Opens `acceptor`, binds it to `endpoint` and starts listening; `ec` tells why that failed.
///
/// A simulator killed in the middle of a test leaves its connections on the port for a while
/// (TIME_WAIT, FIN_WAIT), and the test wants to start the next one on the same ports at once.
/// On POSIX systems SO_REUSEADDR allows that and still refuses a port another socket listens
/// on. Windows binds over such connections without it, and there SO_REUSEADDR would let a
/// second simulator share a port the first still listens on, so it is left off.
void listenOn(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint, asio::error_code& ec);

/// Accepts connections on `acceptor` one after another and hands each to `take`, until the
/// acceptor closes or `stopped` turns true. Out of descriptors a waiting client stays in the
/// backlog and the next accept fails at once, so a failed accept is retried after a pause on
/// `retry` instead of spinning. `acceptor`, `retry` and `stopped` must outlive the loop (close
/// the acceptor and cancel `retry` to end it).
void acceptEach(asio::ip::tcp::acceptor& acceptor, asio::steady_timer& retry, const bool& stopped,
                std::function<void(asio::ip::tcp::socket)> take);

}  // namespace qor::sim
