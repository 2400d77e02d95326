// The wizard drawn in the installer window: its controls, the pages they make up and what
// a click on each button does.
#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/install_script.h"
#include "buildpackage/pathmere/message_dialog.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "buildpackage/pathmere/uninstall_registration.h"
#include "platform/windows.h"

#include <utility>

namespace pathmere {

namespace {

// Builds the installer window's drawn controls, places them, shows the ones that belong to the
// current page and acts on their clicks. BuildControls creates each control once through
// uiManager, along with a native edit box for the folder. LayoutControls sets rectangles from the
// client area and currentPage, and ShowPage shows a control only when its page mask has the page's
// bit. RefreshWizard runs these steps in order after loading the package info, then settles the
// install folder and script variables. OnControlClick maps each button id to an action, and
// ConfirmClose decides what closing means before an install has succeeded.
constexpr int kFolderEditId = 200;
// The longest game name that ShortTitle leaves whole.
constexpr int kTitleLimit = 15;

// Pages, and the bit each one has in a control's page mask.
constexpr int kWelcomePage = 0;
constexpr int kInstallingPage = 1;
constexpr int kFinishedPage = 2;
// Page numbers are bit positions and need not be consecutive. The failed page's bit is 1 << 4 =
// 16, and bit 3 belongs to no page.
constexpr int kFailedPage = 4;
// ORs one bit per listed page. For example, OnPages({kWelcomePage, kFinishedPage}) is 1 | 4 = 5. A
// repeated page sets the same bit again, and an empty list gives 0, which is a control shown on no
// page.
constexpr int OnPages(std::initializer_list<int> pages) {
    int mask = 0;
    for (int page : pages)
        mask |= 1 << page;
    return mask;
}
// 1 | 2 | 4 | 16 = 23.
constexpr int kEveryPage = OnPages({kWelcomePage, kInstallingPage, kFinishedPage, kFailedPage});

constexpr std::uint32_t kLabelGrey = 0xFF4C4C4C;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBadgeGreen = 0xFF3AA33C;
constexpr std::uint32_t kPassedAmber = 0xFFFFB400;

// One promotional paragraph per download site (siteVariant).
constexpr const wchar_t* kWelcomeParagraphs[] = {
    L"     Morlan网致力于打造业界最具专业性和权威性游戏媒体，为玩家带来最新最全的游戏资讯与评测。"
    L"本站所有下载均经过安全扫描，无毒无插件，并提供一键安装游戏运行库组件，让您轻松畅玩每一款好游"
    L"戏。",
    L"     欢迎使用qrn单机游戏下载网站,这里有最全面的单机游戏介绍、清晰的游戏截图和详尽的攻略资料。"
    L"本站提供的每一款游戏都经过严格检测，保证无病毒无插件，编辑每天都会更新最新最热门的单机游戏，"
    L"让您第一时间畅玩心仪的作品，感谢您一直以来的支持与信赖！！",
    L"     欢迎使用Plvk下载,Plvk是一个安全无毒的单机游戏下载站，所有游戏均经过多款杀毒软件检测，"
    L"绝无病毒和捆绑插件。我们每天都会更新大量精品单机游戏，为广大玩家带来最新最好玩的游戏体验，"
    L"欢迎收藏本站并推荐给您的好朋友们！",
};

void SetPng(CUIControl* control, WORD id) {
    platform::Image* image = nullptr;
    // A missing picture leaves the control bare; it still takes its clicks.
    if (LoadPngResource(id, image))
        control->SetImage(image);
}

// A two-state sprite: the normal cell, and the hover cell right of it (or below it).
void SetSprite(CUIControl* control, WORD id, const RECT& normal, const RECT& hover) {
    // The rectangles pick cells out of one picture. The close button's {0,0,9,9} and {9,0,18,9}
    // are two 9 x 9 cells side by side in an 18-wide strip.
    SetPng(control, id);
    control->SetNormalRect(normal);
    control->SetHoverRect(hover);
}

// Sets no text format, so each label keeps the control's default alignment unless a caller sets
// one later.
void SetLabel(CUIControl* control, const std::wstring& text, std::uint32_t color, int size) {
    control->SetText(text);
    control->SetTextColor(color);
    control->SetFontSize(size);
}

// "<caption> : <value>" without a format string: the value comes from the package.
std::wstring Field(const wchar_t* caption, const std::wstring& value) {
    // Field(L"软件大小", L"12 GB") gives "软件大小 : 12 GB". Because the value is only appended, a '%' in
    // it is shown as typed.
    return std::wstring(caption) + L" : " + value;
}

// Names of up to 15 characters are returned whole. A longer name keeps its first 14 characters
// plus "...", so a 20-character name becomes 17 characters.
std::wstring ShortTitle(const std::wstring& name) {
    if (name.size() <= kTitleLimit)
        return name;
    return name.substr(0, kTitleLimit - 1).append(L"...");
}

// Right and bottom are offsets from the client origin, not a width and height. With the client at
// (0,0), Offset(client, 60, 30, 100, 70) is a 40 x 40 box at (60,30).
RECT Offset(const RECT& client, int left, int top, int right, int bottom) {
    return {client.left + left, client.top + top, client.left + right, client.top + bottom};
}

} // namespace

// Controls are added in drawing order: a later one lies above an earlier one. welcomeBackground is
// created first, and LayoutControls and ShowPage both return early while it is still null, so they
// must run after this.
void CPathmereWnd::BuildControls() {
    const PackageInfo info = GetPackageInfo();
    // A template lambda returns the pointer with the type it was given. That lets a CUIButton* or
    // CUIProgress* reach the setters specific to its type.
    auto add = [this]<typename Control>(Control* control) {
        uiManager.AddControl(control);
        return control;
    };
    // Every button gets the id that OnControlClick switches on, and this window as the target of
    // its notifications.
    auto button = [this, &add](int id) {
        CUIButton* made = add(new CUIButton);
        made->SetId(id);
        made->SetNotify(this);
        return made;
    };

    welcomeBackground = add(new CUIControl);
    SetPng(welcomeBackground, 129);
    // Both backgrounds fill the client area. ShowPage shows welcomeBackground only on the welcome
    // page and pageBackground only on the other three.
    pageBackground = add(new CUIControl);
    SetPng(pageBackground, 130);
    closeButton = button(1006);
    SetSprite(closeButton, 155, {0, 0, 9, 9}, {9, 0, 18, 9});
    minimizeButton = button(1007);
    SetSprite(minimizeButton, 154, {0, 0, 9, 9}, {9, 0, 18, 9});

    gameIcon = add(new CUIControl);
    // The package folder gets a backslash unless it is empty or already ends in one. "C:\Games"
    // and "game.ico" give "C:\Games\game.ico", while an empty folder leaves just the icon's name.
    std::wstring iconPath = GetPackageFolder();
    if (!iconPath.empty() && iconPath.back() != L'\\')
        iconPath += L'\\';
    iconPath += info.ico;
    // Drawn 40 x 40; an icon file that is missing or no picture shows the default icon.
    constexpr int kGameIconSize = 40;
    std::unique_ptr<platform::Image> icon;
    if (!info.ico.empty())
        icon = platform::Image::FromFile(iconPath, kGameIconSize);
    // release() hands the picture to the control only once it has decoded. Otherwise the
    // unique_ptr frees it when this block ends.
    if (icon && icon->Decodes())
        gameIcon->SetImage(icon.release());
    else
        SetPng(gameIcon, 162);
    gameTitle = add(new CUIControl);
    SetLabel(gameTitle, ShortTitle(info.GameName), 0xFF121500, 24);

    noVirusBadge = add(new CUIControl);
    SetLabel(noVirusBadge, L"无病毒", kWhite, 12);
    noVirusBadge->SetBkColor(kBadgeGreen);
    noAdwareBadge = add(new CUIControl);
    SetLabel(noAdwareBadge, L"无插件", kWhite, 12);
    noAdwareBadge->SetBkColor(kBadgeGreen);

    installButton = button(1002);
    SetSprite(installButton, 157, {0, 0, 135, 48}, {135, 0, 270, 48});
    // The GTK backend's CursorName maps this id to the "pointer" cursor.
    installButton->SetCursorId(32649);

    sizeLabel = add(new CUIControl);
    SetLabel(sizeLabel, Field(L"软件大小", info.sizeText), kLabelGrey, 16);
    popularityLabel = add(new CUIControl);
    SetLabel(popularityLabel, Field(L"人气指数", info.popularityText), kLabelGrey, 16);
    languageLabel = add(new CUIControl);
    SetLabel(languageLabel, Field(L"软件语言", info.languageText), kLabelGrey, 16);
    ratingLabel = add(new CUIControl);
    // This label holds only the caption. The rating is the ratingStars picture laid out just to
    // its right.
    SetLabel(ratingLabel, L"软件评级 : ", kLabelGrey, 16);
    versionLabel = add(new CUIControl);
    SetLabel(versionLabel, L"软件版本 : 未知", kLabelGrey, 16);
    ratingStars = add(new CUIControl);
    SetPng(ratingStars, 161);
    securityLabel = add(new CUIControl);
    SetLabel(securityLabel, L"安全监测:", kLabelGrey, 16);

    // Each pair is a logo resource id and the name drawn beside it. The result text below is the
    // same fixed label for all three and is not computed here.
    const std::pair<WORD, const wchar_t*> scanners[] = {
        {164, L"360杀毒"}, {166, L"腾讯管家"}, {165, L"金山毒霸"}};
    // The count 3 must match this list and the scannerLogos, scannerNames and scannerResults
    // arrays, which LayoutControls and ShowPage also index 0 to 2.
    for (int i = 0; i < 3; ++i) {
        scannerLogos[i] = add(new CUIControl);
        SetPng(scannerLogos[i], scanners[i].first);
        scannerLogos[i]->SetNormalRect({0, 0, 25, 25});
        scannerNames[i] = add(new CUIControl);
        SetLabel(scannerNames[i], scanners[i].second, kLabelGrey, 14);
        scannerResults[i] = add(new CUIControl);
        SetLabel(scannerResults[i], L"通过", kPassedAmber, 14);
    }

    welcomeText = add(new CUIControl);
    // A siteVariant of 1 or 2 picks its own paragraph. Any other value, including a negative one,
    // falls back to 0, which keeps the index inside the three-element array.
    const int variant = siteVariant == 1 || siteVariant == 2 ? siteVariant : 0;
    SetLabel(welcomeText, kWelcomeParagraphs[variant], 0xFFAAAAAA, 14);
    folderLabel = add(new CUIControl);
    SetLabel(folderLabel, L"解压路径:", kLabelGrey, 14);
    folderFrame = add(new CUIControl);
    SetPng(folderFrame, 136);
    browseButton = button(1001);
    SetSprite(browseButton, 160, {0, 0, 22, 32}, {22, 0, 44, 32});

    progressBar = add(new CUIProgress);
    // As with the buttons, the first rectangle is the normal cell (here the lower 20 pixels) and
    // the second is the hover cell (the upper 20).
    SetSprite(progressBar, 141, {0, 20, 20, 40}, {0, 0, 20, 20});
    progressBar->SetMargins({2, 0, 2, 0});
    progressBar->SetTextColor(kWhite);
    progressBar->SetFontSize(14);
    progressBar->SetTextFormat(UITEXT_CENTER);
    // The percentage is drawn in white, centred over the bar and moved 10 pixels right by the
    // padding.
    progressBar->SetTextPadding({10, 0, 0, 0});
    {
        // progressPercent is read only while progressLock is held, so the bar gets a whole value
        // and never one caught while another holder of the lock is changing it.
        SectionGuard guard(progressLock);
        progressBar->SetText(progressPercent);
    }
    progressLabel = add(new CUIControl);
    SetLabel(progressLabel, GetProgressText(), 0xFF000000, 14);

    startGameButton = button(1003);
    SetSprite(startGameButton, 143, {0, 0, 135, 47}, {135, 0, 270, 47});
    overwriteNotice = add(new CUIControl);
    SetLabel(overwriteNotice,
             L"注意：覆盖安装可能会被杀毒软件误报，请点击允许以继续安装或关闭杀毒软件后安装。",
             kLabelGrey, 14);
    // The label's rectangle reaches over most of the folder button; added first, it lies
    // beneath the button, so a press on the button opens the folder instead of moving the
    // window.
    openFolderLabel = add(new CUIControl);
    SetLabel(openFolderLabel, L"打开文件夹", kLabelGrey, 14);
    openFolderButton = button(1004);
    SetSprite(openFolderButton, 160, {0, 0, 22, 32}, {22, 0, 44, 32});
    failedImage = add(new CUIControl);
    SetPng(failedImage, 150);
    cancelButton = button(1005);
    SetSprite(cancelButton, 142, {0, 0, 84, 28}, {84, 0, 168, 28});

    // The edit box and its font are made only once. A later BuildControls call keeps the existing
    // window.
    if (!folderEdit) {
        // Registers the native control classes first, so that the "EDIT" class named below can be
        // found.
        platform::RegisterNativeControlClasses();
        // The edit starts at zero size. LayoutControls moves it to 335 x 20, and ShowPage shows it
        // only on the welcome page. Its control id travels in the HMENU argument, as it does for
        // any child window.
        folderEdit = CreateWindowExW(
            0, L"EDIT", L"", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, GetSafeHwnd(),
            reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kFolderEditId)), nullptr, nullptr);
        // 10 points at the screen's 96 dots per inch.
        editFont = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, L"微软雅黑");
        // The font is kept in editFont rather than a local, because WM_SETFONT does not hand
        // ownership of the font to the edit box. TRUE redraws the box at once.
        SendMessageW(folderEdit, WM_SETFONT, reinterpret_cast<WPARAM>(editFont), TRUE);
    }
}

// Does nothing before the controls are built. Otherwise it turns installButton into the retry
// button in place. ShowPage already shows that button on the failed page too.
void CPathmereWnd::ShowRetryButton() {
    if (!installButton)
        return;
    // Its words are the control's own text now, drawn where the picture's were, on the
    // same button without them.
    installButton->SetText(L" 重新安装");
    SetSprite(installButton, 170, {0, 0, 135, 48}, {135, 0, 270, 48});
    installButton->SetTextColor(kWhite);
    installButton->SetFontSize(19);
    installButton->SetTextFormat(UITEXT_CENTER);
    // The 11-pixel top padding moves the text down within the 48-pixel button.
    installButton->SetTextPadding({0, 11, 0, 0});
}

// Positions are fixed pixel offsets in the client area. Only gameIcon, gameTitle and progressLabel
// depend on currentPage, so currentPage has to be set before this runs. Every other control is
// placed the same way on every page, and ShowPage hides the ones the page doesn't use.
void CPathmereWnd::LayoutControls() {
    if (!welcomeBackground)
        return;
    RECT client{};
    GetClientRect(GetSafeHwnd(), &client);
    auto at = [&client](int left, int top, int right, int bottom) {
        return Offset(client, left, top, right, bottom);
    };
    const bool welcome = currentPage == kWelcomePage;

    welcomeBackground->SetRect(client);
    pageBackground->SetRect(client);
    // The close button is a 9 x 9 square 6 pixels from the right edge. The minimize button sits 20
    // pixels to its left.
    closeButton->SetRect({client.right - 15, client.top + 10, client.right - 6, client.top + 19});
    minimizeButton->SetRect(
        {client.right - 35, client.top + 10, client.right - 26, client.top + 19});
    // On the welcome page the icon is 40 x 40 at (60,30), beside the title. On the later pages it
    // moves to (300,130), above the title at y 200.
    gameIcon->SetRect(welcome ? at(60, 30, 100, 70) : at(300, 130, 340, 170));
    gameTitle->SetRect(welcome ? at(135, 25, 635, 55) : at(125, 200, 525, 230));
    // Once centred for the later pages the title stays centred.
    if (!welcome)
        gameTitle->SetTextFormat(UITEXT_CENTER);
    noVirusBadge->SetRect(at(135, 60, 180, 78));
    noAdwareBadge->SetRect(at(185, 60, 230, 78));
    installButton->SetRect(at(450, 60, 585, 108));
    sizeLabel->SetRect(at(80, 180, 260, 210));
    popularityLabel->SetRect(at(80, 210, 260, 240));
    languageLabel->SetRect(at(80, 270, 260, 300));
    ratingLabel->SetRect(at(80, 300, 170, 330));
    versionLabel->SetRect(at(80, 240, 260, 270));
    ratingStars->SetRect(at(160, 305, 245, 319));
    securityLabel->SetRect(at(350, 180, 430, 210));
    // Logos and names share their first two tops. On the third row the name starts at 290 but
    // still ends at top + 25 = 310, so that row is 20 pixels tall, not 25.
    const int scannerTops[] = {210, 250, 285};
    const int nameTops[] = {210, 250, 290};
    for (int i = 0; i < 3; ++i) {
        const int top = scannerTops[i];
        scannerLogos[i]->SetRect(at(350, top, 375, top + 25));
        scannerNames[i]->SetRect(at(385, nameTops[i], 455, top + 25));
        scannerResults[i]->SetRect(at(450, nameTops[i], 500, top + 25));
    }
    welcomeText->SetRect(at(40, 340, 570, 400));
    folderLabel->SetRect(at(80, 120, 160, 140));
    folderFrame->SetRect(at(160, 115, 510, 147));
    browseButton->SetRect(at(520, 117, 542, 149));
    // The bar stretches with the client width, keeping 24 pixels free on each side, and is 20
    // pixels tall.
    progressBar->SetRect({client.left + 24, client.top + 260, client.right - 24, client.top + 280});
    progressLabel->SetRect(currentPage == kInstallingPage ? at(300, 285, 700, 305)
                                                          : at(24, 285, 552, 305));
    startGameButton->SetRect(at(360, 260, 495, 307));
    overwriteNotice->SetRect(at(0, 420, 635, 440));
    openFolderButton->SetRect(at(330, 275, 352, 307));
    openFolderLabel->SetRect(at(250, 285, 350, 305));
    failedImage->SetRect(at(108, 100, 461, 229));
    cancelButton->SetRect(at(469, 327, 553, 355));
    // The edit box is a real child window, so it is moved by itself. At (170,122) with a width of
    // 335 it sits inside folderFrame, which spans 160 to 510 across and 115 to 147 down.
    if (folderEdit)
        MoveWindow(folderEdit, client.left + 170, client.top + 122, 335, 20, TRUE);
}

// currentPage is set before LayoutControls runs, because the layout reads it. relayout is false
// when the caller has just laid the controls out.
void CPathmereWnd::ShowPage(int page, bool relayout) {
    currentPage = page;
    if (relayout)
        LayoutControls();
    if (!welcomeBackground)
        return;
    const int welcome = OnPages({kWelcomePage});
    const int frame = OnPages({kInstallingPage, kFinishedPage, kFailedPage});
    const int withGame = OnPages({kWelcomePage, kInstallingPage, kFinishedPage});
    const int installing = OnPages({kInstallingPage});
    const int finished = OnPages({kFinishedPage});
    const int failed = OnPages({kFailedPage});
    // " 重新安装" on the failed page is how a failed install is tried again.
    const int install = OnPages({kWelcomePage, kFailedPage});
    // The notice warns about overwriting only where there is something to overwrite.
    const int overwrite = page == kInstallingPage && IsAlreadyInstalled(*this) ? installing : 0;
    // Every control that BuildControls creates must appear here. One left out would keep whatever
    // visibility it had before.
    const std::pair<CUIControl*, int> pages[] = {
        {welcomeBackground, welcome}, {pageBackground, frame},     {closeButton, kEveryPage},
        {minimizeButton, kEveryPage}, {gameIcon, withGame},        {gameTitle, withGame},
        {noVirusBadge, welcome},      {noAdwareBadge, welcome},    {installButton, install},
        {sizeLabel, welcome},         {popularityLabel, welcome},  {languageLabel, welcome},
        {ratingLabel, welcome},       {versionLabel, welcome},     {ratingStars, welcome},
        {securityLabel, welcome},     {scannerLogos[0], welcome},  {scannerNames[0], welcome},
        {scannerResults[0], welcome}, {scannerLogos[1], welcome},  {scannerNames[1], welcome},
        {scannerResults[1], welcome}, {scannerLogos[2], welcome},  {scannerNames[2], welcome},
        {scannerResults[2], welcome}, {welcomeText, welcome},      {folderLabel, welcome},
        {folderFrame, welcome},       {browseButton, welcome},     {progressBar, installing},
        {progressLabel, installing},  {startGameButton, finished}, {overwriteNotice, overwrite},
        {openFolderButton, finished}, {openFolderLabel, finished}, {failedImage, failed},
        {cancelButton, failed},
    };
    // >> binds tighter than &, so this tests bit page of mask. On the finished page (2), withGame
    // 7 gives 7 >> 2 & 1 = 1, so the control is shown, while welcome 1 gives 0, so it is hidden.
    for (const auto& [control, mask] : pages)
        control->SetVisible((mask >> page & 1) != 0);
    if (folderEdit)
        ::ShowWindow(folderEdit, page == kWelcomePage ? SW_SHOW : SW_HIDE);
}

// Package info is reloaded only when a folder is already set. show is read before either branch,
// because both of them leave installFolder non-empty. With no folder, the default is set and the
// window shown. With a folder, AsPathComponent of the game's name is appended, put in the edit
// box, and the window stays hidden.
void CPathmereWnd::RefreshWizard() {
    if (!installFolder.empty())
        LoadPackageInfo(*this);
    BuildControls();
    LayoutControls();
    const PackageInfo info = GetPackageInfo();
    const bool show = installFolder.empty();
    if (show) {
        SetInstallFolder(GetDefaultInstallFolder());
    } else {
        if (installFolder.back() != L'\\')
            installFolder += L'\\';
        installFolder += AsPathComponent(info.name);
        SetWindowTextW(folderEdit, installFolder.c_str());
    }
    // Set after the folder is final, so the script's $INSTDIR includes the appended game folder.
    SetScriptVariable(*this, L"$INSTDIR", installFolder);
    SetScriptVariable(*this, L"${PRODUCT_ID}", info.GameId);
    ShowPage(kWelcomePage, false);
    ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CPathmereWnd::OnControlClick(CUIControl* control) {
    // An empty FileName means there is no package. The install and close buttons then just close
    // the window.
    const bool noPackage = GetPackageInfo().FileName.empty();
    switch (control->GetId()) {
    case 1001:
        BrowseInstallFolder();
        break;
    case 1002:
        if (noPackage) {
            // WM_CLOSE is posted, not sent, so the window is not torn down while this click
            // handler is still running on it.
            PostMessage(WM_CLOSE);
        } else if (failureCount >= 1) {
            std::wstring self;
            GetModuleFilePath(self);
            ShellExecuteW(nullptr, L"open", self.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            PostMessage(WM_CLOSE);
        } else {
            StartInstall();
        }
        Invalidate(TRUE);
        break;
    case 1003:
    case 1005:
        PostMessage(WM_CLOSE);
        break;
    case 1004: {
        // Opens the install folder if it exists, and otherwise the folder the executable runs
        // from. Either member is bound by reference without a copy.
        const std::wstring& folder = FileExists(installFolder) ? installFolder : exeFolder;
        ShellExecuteW(nullptr, L"open", L"explorer.exe", folder.c_str(), nullptr, SW_SHOWNORMAL);
        break;
    }
    case 1006:
        if (noPackage)
            PostMessage(WM_CLOSE);
        else
            ConfirmClose();
        break;
    case 1007:
        // Minimizing is sent at once, because nothing here depends on the window surviving the
        // call.
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
        break;
    default:
        break;
    }
}

// After a successful install the window closes without asking. Otherwise a modal question names
// the game. Giving up closes the window. Confirming hides it, sets closeWhenDone and starts the
// install. Any other choice leaves everything as it was.
void CPathmereWnd::ConfirmClose() {
    if (installSucceeded == 1) {
        PostMessage(WM_CLOSE);
        return;
    }
    CMessage question(mainWindow);
    question.SetQuestion(GetPackageInfo().GameName);
    question.DoModal();
    if (question.GetChoice() == CMessage::kGiveUp) {
        PostMessage(WM_CLOSE);
    } else if (question.GetChoice() == CMessage::kConfirm) {
        ShowWindow(SW_HIDE);
        closeWhenDone = 1;
        StartInstall();
    }
}

} // namespace pathmere
