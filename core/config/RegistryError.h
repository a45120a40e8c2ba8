#pragma once
// ERegistryException: a registry key or value could not be read, created or
// written, or a value holds data of another type than the caller asked for.
// The message names the value or key ("Invalid data type for 'FTP Port'").
#include <string>

#include "core/base/Exception.h"

namespace pellorin {

class ERegistryException : public Exception {
public:
    using Exception::Exception;

    static ERegistryException InvalidType(const std::string& name) {
        return ERegistryException("Invalid data type for '" + name + "'");
    }
    static ERegistryException GetDataFailed(const std::string& name, const std::string& reason) {
        return ERegistryException("Failed to get data for '" + name + "'" + Reason(reason));
    }
    static ERegistryException SetDataFailed(const std::string& name, const std::string& reason) {
        return ERegistryException("Failed to set data for '" + name + "'" + Reason(reason));
    }
    static ERegistryException CreateKeyFailed(const std::string& key, const std::string& reason) {
        return ERegistryException("Failed to create key " + key + Reason(reason));
    }

private:
    static std::string Reason(const std::string& reason) { return reason.empty() ? "" : " (" + reason + ")"; }
};

}  // namespace pellorin
