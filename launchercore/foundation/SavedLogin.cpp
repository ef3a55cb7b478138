/*
 * Writes a remembered sign-in as a one-line JSON object and reads it back, with the same member
 * names in both directions. Reading accepts missing members but refuses ones of the wrong type.
 */
#include "launchercore/foundation/SavedLogin.h"

#include <nlohmann/json.hpp>

#include "launchercore/foundation/Errors.h"

namespace launchercore {
namespace {

// These names are the stored format: after a rename, a value saved under the former name would be
// ignored without an error.
constexpr const char* FingerprintMember = "deviceFingerprint";
constexpr const char* EmailMember = "email";
constexpr const char* PasswordMember = "password";

}  // namespace

std::string SavedLogin::ToJson() const {
    nlohmann::ordered_json json;
    json[FingerprintMember] = DeviceFingerprint;
    json[EmailMember] = Email;
    json[PasswordMember] = Password;
    // Invalid UTF-8 becomes U+FFFD rather than failing the save.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

SavedLogin SavedLogin::FromJson(std::string_view text) {
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw FormatError("the remembered sign-in is not a JSON object");
    SavedLogin login;
    // An absent or null member leaves the field at its default. The error names the member but not
    // its value.
    auto member = [&](const char* name, std::string& field) {
        auto it = json.find(name);
        if (it == json.end() || it->is_null()) return;
        if (!it->is_string()) throw FormatError(std::string("the remembered sign-in member '") + name + "' is not text");
        field = it->get<std::string>();
    };
    member(FingerprintMember, login.DeviceFingerprint);
    member(EmailMember, login.Email);
    member(PasswordMember, login.Password);
    return login;
}

}  // namespace launchercore
