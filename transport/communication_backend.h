// One connection to a controller port, as the rest of the library sees it.
#pragma once

#include <mutex>
#include <string>

#include "qor_host/timeouts.h"
#include "qor_host/types.h"

class MessageBaseStrategy;

class CommunicationBackendBase {
public:
    virtual ~CommunicationBackendBase() = default;
    /// Opens the connection and starts the I/O thread. True on success.
    virtual bool connect() = 0;
    /// Closes the socket and joins the I/O thread; false when the socket was not open.
    /// Must not be called from the I/O thread.
    virtual bool closeConnection() = 0;
    virtual bool getConnectState() const = 0;
    virtual std::string getIp() const = 0;
    virtual std::string getPort() const = 0;
    /// Frames `payload` under `code` and writes the whole frame; false on any failure.
    /// Safe to call from several threads: frames never interleave.
    virtual bool sendData(unsigned int code, const std::string& payload) = 0;
    /// Waits for and consumes a delivery to the strategy of `code`; null when none is
    /// registered or the time ran out. Prefer waitingMessageText, which copies the text safely.
    virtual MessageBaseStrategy* waitingMessage(unsigned int code, int timeoutMs) = 0;
    /// As waitingMessage, and copies the delivered text into `text` under the strategy's lock.
    virtual MessageBaseStrategy* waitingMessageText(unsigned int code, int timeoutMs, std::string& text) = 0;
    /// The strategy registered for `code`, or null; does not wait.
    virtual MessageBaseStrategy* getMessageByStrategy(unsigned int code) = 0;
    virtual void setCallbackWhenRecv(ReceiveCallback callback) = 0;

    /// The waits of this connection (the process-wide defaults when it was created).
    Timeouts timeouts() const {
        std::lock_guard<std::mutex> lock(timeoutsMutex_);
        return timeouts_;
    }
    void setTimeouts(const Timeouts& timeouts) {
        std::lock_guard<std::mutex> lock(timeoutsMutex_);
        timeouts_ = timeouts;
    }
    /// The caller-facing handle of this connection (-1 for connections without one).
    int handle() const { return handle_; }
    void setHandle(int handle) { handle_ = handle; }

private:
    mutable std::mutex timeoutsMutex_;
    Timeouts timeouts_;
    int handle_ = -1;
};
