/*
 * Carries out the check failure that the fuzz targets share, and delivers a frame's text to a
 * reply store. deliver prepares the reply manager once, hands the text to the store of its code,
 * and takes the delivery back to compare it with the text. For the job-file name store, it also
 * checks the collected count and then starts a new collection.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sanitizer/common_interface_defs.h>

#include "messaging/message_strategy.h"

namespace qor::fuzz {

namespace {

// A notification must carry text, and that text must be shorter than 65536 bytes.
void checkNotification(int, const char* data, int) { QOR_FUZZ_CHECK(data != nullptr && std::strlen(data) < (1u << 16)); }

// Notifications reach a callback; job-file names are collected as during a listing.
void prepare(const MessageManager& replies) {
    for (unsigned code : {qor::reply::kWarningMessage, qor::reply::kErrorMessage}) {
        if (auto* notices = dynamic_cast<ReceiveSystemMessage*>(replies.find(code))) notices->setCallback(&checkNotification);
    }
    if (auto* names = dynamic_cast<RecvAllJobFileName*>(replies.find(RecvAllJobFileName::kCode))) names->startCollecting();
}

}  // namespace

void checkFailed(const char* file, int line, const char* condition) {
    const std::string text = std::string(file) + ":" + std::to_string(line) + ": check failed: " + condition;
    __sanitizer_report_error_summary(text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

void deliver(const MessageManager& replies, unsigned code, const std::string& text) {
    // This static initialisation runs prepare only once, for the manager passed on the first call.
    static const bool prepared = (prepare(replies), true);
    (void)prepared;
    MessageBaseStrategy* store = replies.find(code);
    if (!store) return;
    try {
        store->processingData(text);
    } catch (const Json::Exception&) {
        return;  // dropped by the I/O thread with one line
    }
    std::string copy;
    // Notification stores pass their text to the callback, so their copy is not compared.
    if (store->waitForDelivery(-1, &copy) && !dynamic_cast<ReceiveSystemMessage*>(store)) {
        QOR_FUZZ_CHECK(copy == text);
    }
    // After the bound check, the names are taken and collecting restarts, so each delivery begins
    // a new listing.
    if (auto* names = dynamic_cast<RecvAllJobFileName*>(store)) {
        QOR_FUZZ_CHECK(names->storedNameCount() <= RecvAllJobFileName::kMaxNames);
        names->takeJobFileNames();
        names->startCollecting();
    }
}

}  // namespace qor::fuzz
