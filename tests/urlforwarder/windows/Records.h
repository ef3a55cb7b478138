#pragma once
// What the Windows test programs share: their own path and record files that appear whole.
#include <windows.h>

#include <string>

namespace windowstest {

inline std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The program's own full path; empty when it cannot be read.
inline std::wstring OwnPath() {
    wchar_t own[4 * MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, own, 4 * MAX_PATH);
    return length == 0 || length >= 4 * MAX_PATH ? std::wstring() : std::wstring(own, length);
}

// Writes the bytes under a temporary name and renames the file into place.
inline bool WriteWhole(const std::wstring& path, const std::string& bytes) {
    std::wstring temporary = path + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ok = CloseHandle(file) && ok;
    return ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace windowstest
