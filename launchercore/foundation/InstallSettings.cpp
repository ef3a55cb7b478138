/*
 * Moves the installation settings between an encrypted XML file, an InstallSettings object and the
 * InstallConfig record. One table of fields drives both ToXml and FromXml, so the two directions
 * agree on names and formats. ReadFile decrypts, parses and validates; ApplyTo then copies the
 * values into a configuration whose root folder is already set. Parsing starts from an object
 * filled with deployment defaults, so an element that is absent leaves its default in place.
 */
#include "launchercore/foundation/InstallSettings.h"

#include <pugixml.hpp>

#include <cerrno>
#include <functional>
#include <vector>

#include "engine/Application.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/InstallConfig.h"
#include "launchercore/foundation/InvariantFormat.h"
#include "launchercore/foundation/StringCipher.h"
#include "platform/FileIo.h"
#include "platform/Url.h"

namespace launchercore {
namespace {

constexpr const char* RootName = "InstallSettings";

// One field of the XML form: its element name and how its value is written and read.
struct Field {
    // Stored as a bare pointer and also captured by the readers, so it must outlive the table;
    // string literals do.
    const char* name;
    std::function<std::string(const InstallSettings&)> write;
    // Parses the element's text into the member, and throws FormatError where the text does not
    // fit the type.
    std::function<void(InstallSettings&, const std::string&)> read;
};

// Returns a view into the argument, so it is valid only while that text lives. For "  1\n" the
// first and last kept positions are both 2, which gives length 1.
std::string_view TrimXmlSpace(std::string_view text) {
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // A non-space character is known to exist here, so find_last_not_of cannot return npos.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Text is taken over as it stands, without trimming, unlike flags and numbers. The lambdas hold
// the member pointer by value, so one table serves every settings object.
Field Text(const char* name, std::string InstallSettings::*member) {
    return {name, [member](const InstallSettings& s) { return s.*member; },
            [member](InstallSettings& s, const std::string& text) { s.*member = text; }};
}

// Writes only "true" or "false" but also reads "1" and "0". The comparison is case-sensitive, and
// an empty element is an error rather than false.
Field Flag(const char* name, bool InstallSettings::*member) {
    return {name, [member](const InstallSettings& s) { return std::string(s.*member ? "true" : "false"); },
            [member, name](InstallSettings& s, const std::string& text) {
                std::string_view value = TrimXmlSpace(text);
                if (value == "true" || value == "1") {
                    s.*member = true;
                } else if (value == "false" || value == "0") {
                    s.*member = false;
                } else {
                    throw FormatError(std::string("settings element ") + name + ": not a boolean: '" +
                                      std::string(value) + "'");
                }
            }};
}

Field Int16(const char* name, int16_t InstallSettings::*member) {
    return {name, [member](const InstallSettings& s) { return InvariantFormat::FormatInteger(s.*member); },
            [member, name](InstallSettings& s, const std::string& text) {
                std::string_view value = TrimXmlSpace(text);
                auto number = InvariantFormat::ParseInt32(value);
                // Parsing goes through 32 bits so that the range can be tested before narrowing.
                // "40000" parses but is refused; the bare cast would turn it into -25536.
                if (!number || *number < INT16_MIN || *number > INT16_MAX) {
                    throw FormatError(std::string("settings element ") + name + ": not a 16-bit integer: '" +
                                      std::string(value) + "'");
                }
                s.*member = static_cast<int16_t>(*number);
            }};
}

// The fields in declaration order, which is also the order of the XML elements.
const std::vector<Field>& Fields() {
    // Built once, on first use. A new setting needs an entry here to be saved and loaded, and a
    // line in ApplyTo to take effect.
    static const std::vector<Field> fields = {
        Text("PatchListUrl", &InstallSettings::PatchListUrl),
        Text("PatchBaseUrl", &InstallSettings::PatchBaseUrl),
        Text("InstallBaseUrl", &InstallSettings::InstallBaseUrl),
        Text("RepairBaseUrl", &InstallSettings::RepairBaseUrl),
        Int16("DownloadRetries", &InstallSettings::DownloadRetries),
        Text("SpareUrl1", &InstallSettings::SpareUrl1),
        Text("SpareUrl2", &InstallSettings::SpareUrl2),
        Text("ExecutableName", &InstallSettings::ExecutableName),
        Text("ShortcutName", &InstallSettings::ShortcutName),
        Flag("UseCredentials", &InstallSettings::UseCredentials),
        Text("ServerUser", &InstallSettings::ServerUser),
        Text("ServerPassword", &InstallSettings::ServerPassword),
        Flag("InstallNextToLauncher", &InstallSettings::InstallNextToLauncher),
        Text("ProgramFolderName", &InstallSettings::ProgramFolderName),
        Flag("SpareFlag1", &InstallSettings::SpareFlag1),
        Flag("SpareFlag2", &InstallSettings::SpareFlag2),
        Flag("SpareFlag3", &InstallSettings::SpareFlag3),
        Flag("SpareFlag4", &InstallSettings::SpareFlag4),
        Flag("SpareFlag5", &InstallSettings::SpareFlag5),
    };
    return fields;
}

bool HasControlCharacter(std::string_view text) {
    // Reading the bytes as unsigned matters: with a signed char, UTF-8 bytes from 0x80 up would be
    // negative and count as below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A name that can only ever name one entry of one folder.
void RequirePlainName(const char* field, const std::string& name) {
    // ApplyTo joins the executable and program folder names onto other folders. A separator or
    // ".." could lead out of them, and an absolute path would replace the folder altogether.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        HasControlCharacter(name)) {
        throw FormatError(std::string("settings: ") + field + " is not a plain file name");
    }
}

void RequireServerAddress(const char* field, const std::string& url) {
    // Empty is valid, so this check does not force any address to be present.
    if (url.empty()) return;  // not configured: nothing is fetched from it
    const std::string scheme = platform::Url::SchemeOf(url);
    if (scheme != "http" && scheme != "https" && scheme != "ftp" && scheme != "ftps") {
        throw FormatError(std::string("settings: ") + field + " is not an http, https, ftp or ftps address");
    }
    // The transfers read it with the same reader.
    if (auto fault = platform::Url::Fault(url))
        throw FormatError(std::string("settings: ") + field + " " + *fault);
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    std::string text;
    // errno is read for the message only after ReadFile has reported failure.
    if (!platform::ReadFile(file, text)) ThrowIoError("cannot read settings file", file.string(), errno);
    return text;
}

}  // namespace

// Sets every text field. FromXml starts from such an object, so these values remain for text
// elements the file omits.
InstallSettings::InstallSettings() {
    const DeploymentConfig& deployment = DeploymentConfig::Current();
    PatchListUrl = deployment.PatchListUrl;
    PatchBaseUrl = deployment.PatchBaseUrl;
    InstallBaseUrl = deployment.InstallBaseUrl;
    RepairBaseUrl = deployment.RepairBaseUrl;
    SpareUrl1 = deployment.SpareUrl1;
    SpareUrl2 = deployment.SpareUrl2;
    ExecutableName = InstallConfig::ExecutableFileName;
    ShortcutName = InstallConfig::DefaultShortcutName;
    ServerUser = deployment.ServerUser;
    ServerPassword = deployment.ServerPassword;
    ProgramFolderName = InstallConfig::DefaultProgramFolderName;
}

// Copies every field of the XML form, but does no checking, so settings from FromXml alone should
// go through Validate first. Paths outside this list, such as the log and version files, keep
// their values.
void InstallSettings::ApplyTo(InstallConfig& config) const {
    config.PatchListUrl = PatchListUrl;
    config.PatchBaseUrl = PatchBaseUrl;
    config.InstallBaseUrl = InstallBaseUrl;
    config.RepairBaseUrl = RepairBaseUrl;
    config.DownloadRetries = DownloadRetries;
    // Uses the configuration's current RootFolder; if the root changes later, this path does not
    // follow by itself.
    config.ExecutablePath = config.RootFolder / ExecutableName;
    config.ShortcutName = ShortcutName;
    config.UseCredentials = UseCredentials;
    config.ServerUser = ServerUser;
    config.ServerPassword = ServerPassword;
    config.InstallNextToLauncher = InstallNextToLauncher;
    config.ProgramFolderName = ProgramFolderName;
    // Derived from the program folder name, so it has to be recomputed together with it.
    config.ProgramFilesFolder = engine::Application::ProgramFilesFolder() / ProgramFolderName;
    config.SpareFlag1 = SpareFlag1;
    config.SpareFlag2 = SpareFlag2;
    config.SpareFlag3 = SpareFlag3;
    config.SpareFlag4 = SpareFlag4;
    config.SpareFlag5 = SpareFlag5;
    config.SpareUrl1 = SpareUrl1;
    config.SpareUrl2 = SpareUrl2;
}

// Stops at the first field that fails, with the names checked before the addresses. Flags and
// numbers are not looked at here, since their readers have already refused malformed text.
void InstallSettings::Validate() const {
    RequirePlainName("ExecutableName", ExecutableName);
    RequirePlainName("ShortcutName", ShortcutName);
    RequirePlainName("ProgramFolderName", ProgramFolderName);
    RequireServerAddress("PatchListUrl", PatchListUrl);
    RequireServerAddress("PatchBaseUrl", PatchBaseUrl);
    RequireServerAddress("InstallBaseUrl", InstallBaseUrl);
    RequireServerAddress("RepairBaseUrl", RepairBaseUrl);
    RequireServerAddress("SpareUrl1", SpareUrl1);
    RequireServerAddress("SpareUrl2", SpareUrl2);
}

// Produces the unencrypted form. ReadFile expects the file to be encrypted, so the text has to
// pass through the cipher before it is stored for it.
std::string InstallSettings::ToXml(const InstallSettings& settings) {
    pugi::xml_document document;
    // Added by hand so that the encoding is stated; the declaration pugixml writes on its own
    // carries only the version.
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    auto root = document.append_child(RootName);
    // Every field is written, even when it equals its default, so a saved file pins the values and
    // later deployment defaults no longer show through.
    for (const Field& field : Fields()) {
        root.append_child(field.name).text().set(field.write(settings).c_str());
    }
    std::ostringstream out;
    document.save(out, "  ");
    return out.str();
}

InstallSettings InstallSettings::FromXml(std::string_view xml) {
    pugi::xml_document document;
    // The buffer is read as UTF-8 whatever its declaration says. Keeping the declaration makes it
    // a child of the document, beside the root element.
    pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration,
                                                         pugi::encoding_utf8);
    if (!parsed) {
        throw FormatError(std::string("settings XML is malformed at offset ") +
                          InvariantFormat::FormatInteger(parsed.offset) + ": " + parsed.description());
    }
    int elements = 0;
    // pugixml accepts several top-level elements and document_element returns just the first, so
    // they are counted. A declaration or comment adds 0; a second root makes 2 and is refused.
    for (auto node : document.children()) elements += node.type() == pugi::node_element ? 1 : 0;
    pugi::xml_node root = document.document_element();
    if (elements != 1 || std::string_view(root.name()) != RootName) {
        throw FormatError(std::string("settings XML: the root element is not ") + RootName);
    }
    InstallSettings settings;
    for (const Field& field : Fields()) {
        pugi::xml_node element = root.child(field.name);
        // Lookup is by name, so element order does not matter, unknown elements are ignored, and
        // the first of several duplicates wins. An absent element keeps the default, while an
        // empty text element overwrites it with an empty string.
        if (element) field.read(settings, element.child_value());
    }
    return settings;
}

InstallSettings InstallSettings::ReadFile(const std::filesystem::path& file, std::string_view passPhrase) {
    // Decryption and parsing throw on their own errors, and the settings are returned only after
    // Validate has accepted them.
    InstallSettings settings = FromXml(StringCipher::Decrypt(ReadWholeFile(file), passPhrase));
    settings.Validate();
    return settings;
}

}  // namespace launchercore
