// Reading the objects of process-package requests field by field: each field's value is
// checked for its kind and copied, possibly under another key, into the object the setting is
// stored and answered as. A missing key or a value of another kind is a malformed request.
#pragma once

#include <initializer_list>
#include <string>

#include "sim/dispatch.h"

namespace qor::sim {

enum class FieldKind { Int, Real, Bool, Text, Reals, IntOrText };

struct Field {
    const char* key;     ///< key in the request
    FieldKind kind;
    const char* as = nullptr;  ///< key in the stored object; null: the same
};

inline bool hasKind(const Json::Value& value, FieldKind kind) {
    switch (kind) {
        case FieldKind::Int: return value.isInt();
        case FieldKind::Real: return value.isNumeric();
        case FieldKind::Bool: return value.isBool();
        case FieldKind::Text: return value.isString();
        case FieldKind::IntOrText: return value.isInt() || value.isString();
        case FieldKind::Reals:
            if (!value.isArray()) return false;
            for (const Json::Value& element : value) {
                if (!element.isNumeric()) return false;
            }
            return true;
    }
    return false;
}

/// Copies `fields` of the object `source` (named `what` in messages) into `target`.
inline void copyFields(const Json::Value& source, const char* what, std::initializer_list<Field> fields,
                       Json::Value& target) {
    if (!source.isObject()) throw RequestError(notice::kMalformedRequest, std::string("\"") + what + "\" is not an object");
    for (const Field& f : fields) {
        const Json::Value* value = source.find(f.key, f.key + std::char_traits<char>::length(f.key));
        if (!value || !hasKind(*value, f.kind)) {
            throw RequestError(notice::kMalformedRequest,
                               std::string("\"") + what + "\" / \"" + f.key + "\" is missing or of the wrong kind");
        }
        target[f.as ? f.as : f.key] = *value;
    }
}

/// The fields of `source` as a new object.
inline Json::Value fieldsOf(const Json::Value& source, const char* what, std::initializer_list<Field> fields) {
    Json::Value target(Json::objectValue);
    copyFields(source, what, fields, target);
    return target;
}

/// A stored setting, or `fallback` when it was never written.
inline Json::Value storedOr(const Json::Value* stored, const Json::Value& fallback) {
    return stored ? *stored : fallback;
}

}  // namespace qor::sim
