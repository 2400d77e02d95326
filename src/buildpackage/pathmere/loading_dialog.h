// The loading box: counts from 1 % to 100 % in tenths of a second while the installer
// window, still hidden, reads the package information.
#pragma once

#include "platform/user/framework.h"

#include <string>

namespace pathmere {

class CLoading : public CDialog {
public:
    static constexpr UINT kTemplateId = 152;
    static constexpr UINT_PTR kTickTimer = 1003;

    // Modeless and without a parent: Create(kTemplateId), then ShowWindow(SW_SHOW).
    CLoading();

    int count = 0;
    std::wstring text;
    RECT textRect{};

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnTick();
    void OnPaint();
};

} // namespace pathmere
