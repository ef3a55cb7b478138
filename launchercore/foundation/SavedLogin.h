#pragma once
// The remembered sign-in record: the device it was written on, the e-mail and the password.
// Its JSON text is what the remembered sign-in file holds (under the byte cipher and the
// per-user protection). Never log it.
#include <string>
#include <string_view>

namespace launchercore {

struct SavedLogin {
    std::string DeviceFingerprint;
    std::string Email;
    std::string Password;

    // {"deviceFingerprint":"...","email":"...","password":"..."}
    std::string ToJson() const;
    // A missing member stays empty. Throws FormatError for text that is not a JSON object or a
    // member that is not text (the message never quotes the text).
    static SavedLogin FromJson(std::string_view json);
};

}  // namespace launchercore
