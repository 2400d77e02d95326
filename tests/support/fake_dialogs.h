// Native dialogs that answer in place of a user, installed through the layer's own seam
// for as long as the object lives.
#pragma once

#include "platform/shell/folder_picker.h"
#include "platform/user/native_dialogs.h"

#include <optional>
#include <string>

namespace testing_support {

class FakeDialogs final : public platform::NativeDialogs {
public:
    FakeDialogs() { platform::SetNativeDialogs(this); }
    ~FakeDialogs() override { platform::SetNativeDialogs(nullptr); }
    FakeDialogs(const FakeDialogs&) = delete;
    FakeDialogs& operator=(const FakeDialogs&) = delete;

    // The folder picker's answer: a Windows path, "" for a folder without a file-system
    // path, or nothing to cancel.
    std::optional<std::wstring> pickedFolder;

    bool PickFolder(const BROWSEINFOW&, std::optional<std::wstring>* chosen) override {
        *chosen = pickedFolder;
        return true;
    }
    // Left to the message box's own answer without a display.
    bool ShowMessageBox(HWND, const std::wstring&, const std::wstring&, UINT, int*) override {
        return false;
    }
};

} // namespace testing_support
