// Reply texts that no reading operation may report as success, shared by the reading suites.
#pragma once

#include <string>
#include <vector>

#include "tests/support/fake_controller.h"

namespace qor::test {

struct UnreadableReply {
    std::string name;
    std::string text;
    bool notJson;  ///< the reader refuses it as JSON (rather than as too deep or as no object)
};

/// Texts that cannot be read as a reply: not JSON, cut short, a NaN and a number beyond the
/// range of a double (neither is JSON), JSON that is no object, and nesting deeper than the
/// reader takes. The NaN, the number and the nesting sit under `key`, where the reply is read.
inline std::vector<UnreadableReply> unreadableReplies(const std::string& key) {
    const std::string member = "{\"" + key + "\":";
    return {
        {"not JSON", "not json", true},
        {"cut short", member, true},
        {"NaN", member + "NaN}", true},
        {"1e400", member + "1e400}", true},
        {"-1e400 in a list", member + "[1,-1e400]}", true},
        {"root null", "null", false},
        {"root array", "[1]", false},
        {"nested 1001 deep", member + nested(1001) + "}", false},
    };
}

}  // namespace qor::test
