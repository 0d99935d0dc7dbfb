// Error and warning notifications, the raw receive callback and raw requests.
#include "api/request.h"
#include "qor_host/notifications.h"
#include "transport/callback_dispatcher.h"

// Registers the one callback on both the warning and the error strategy; a missing or
// non-system-message strategy gives EXCEPTION, and the warning registration stays in place if only
// the error one fails.
int set_receive_error_or_warnning_message_callback(SOCKETFD socketFd, ErrorWarningCallback callback) {
    if (!callback) return PARAM_ERR;
    auto backend = ClientManager::getClient(socketFd);
    if (!backend) return DISCONNECT;
    for (unsigned code : {qor::reply::kWarningMessage, qor::reply::kErrorMessage}) {
        auto* strategy = dynamic_cast<ReceiveSystemMessage*>(backend->getMessageByStrategy(code));
        if (!strategy) return EXCEPTION;
        backend->setNotificationCallback(*strategy, callback);
    }
    return SUCCESS;
}

int recv_message(SOCKETFD socketFd, ReceiveCallback callback) {
    // A null callback is refused before the client lookup.
    if (!callback) return PARAM_ERR;
    auto backend = ClientManager::getClient(socketFd);
    if (!backend) return DISCONNECT;
    backend->setCallbackWhenRecv(callback);
    return SUCCESS;
}

SOCKETFD get_callback_handle() { return qor::transport::CallbackDispatcher::currentHandle(); }

int send_message(SOCKETFD socketFd, int code, const std::string& text) {
    // Only the low 16 bits of code are sent: 0x12345 becomes 0x2345 and -1 becomes 0xFFFF.
    return qor::api::sendText(socketFd, static_cast<unsigned>(code) & 0xFFFFU, text);
}
