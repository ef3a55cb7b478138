#pragma once
// The launcher's scene, composed in code from the deployment settings:
//
//     Launcher                 canvas (960 x 720 reference), WindowSizer
//     ├─ SelfUpdate            SelfUpdatePanel; its UpdatePanel shows a download
//     └─ MainInterface [off]   AppController; activated when no newer launcher is found
//        ├─ SignInBackdrop     the sign-in screen object (never a parent of the panel)
//        ├─ MainWindowRoot     MainWindow; stays active across sign-out
//        │  └─ Content [off]   tabs, header, card, version; Editions/FirstEdition and
//        │                     Editions/SecondEdition (EditionController), started by Init
//        └─ LoginPanel         LoginPanel; Form [off] and BusyOverlay (last: takes the clicks)
//     Debug                    only with the debugTools setting
//
// Every object has a stable name; tests find them by path (Paths below).
#include <filesystem>
#include <string>
#include <vector>

#include "engine/UiMath.h"

namespace launchercore {
struct DeploymentConfig;
}

namespace launcher {

class LauncherScene {
public:
    static constexpr const char* SceneName = "Launcher";
    static constexpr engine::Vector2 ReferenceSize{960, 720};

    // Colours of the look.
    static constexpr unsigned Backdrop = 0x14161B;
    static constexpr unsigned CardColor = 0x1E2129;
    static constexpr unsigned BarColor = 0x1A1D23;
    static constexpr unsigned Track = 0x2A2E38;
    static constexpr unsigned Accent = 0x3D8BFD;
    static constexpr unsigned Secondary = 0x343945;
    static constexpr unsigned ErrorColor = 0xFF6B6B;

    // Where the cards lie on the canvas.
    static constexpr engine::Rect SignInCard{290, 89, 380, 542};
    static constexpr engine::Rect EditionCard{120, 120, 720, 344};
    static constexpr engine::Rect UpdateCard{240, 250, 480, 220};
    static constexpr float CardRadius = 16;

    // Paths of the objects tests and the scripted walk use.
    struct Paths {
        static constexpr const char* SelfUpdate = "Launcher/SelfUpdate";
        static constexpr const char* UpdatePanel = "Launcher/SelfUpdate/UpdatePanel";
        static constexpr const char* MainInterface = "Launcher/MainInterface";
        static constexpr const char* Form = "Launcher/MainInterface/LoginPanel/Form";
        static constexpr const char* Email = "Launcher/MainInterface/LoginPanel/Form/Card/EmailField";
        static constexpr const char* Password = "Launcher/MainInterface/LoginPanel/Form/Card/PasswordField";
        static constexpr const char* MaskToggle = "Launcher/MainInterface/LoginPanel/Form/Card/MaskToggle";
        static constexpr const char* SignIn = "Launcher/MainInterface/LoginPanel/Form/Card/SignInButton";
        static constexpr const char* SignInError = "Launcher/MainInterface/LoginPanel/Form/Card/ErrorText";
        static constexpr const char* SignInLanguage = "Launcher/MainInterface/LoginPanel/Form/Card/LanguageDropdown";
        static constexpr const char* BusyOverlay = "Launcher/MainInterface/LoginPanel/BusyOverlay";
        static constexpr const char* Content = "Launcher/MainInterface/MainWindowRoot/Content";
        static constexpr const char* FirstTab = "Launcher/MainInterface/MainWindowRoot/Content/Header/FirstTab";
        static constexpr const char* SecondTab = "Launcher/MainInterface/MainWindowRoot/Content/Header/SecondTab";
        static constexpr const char* SignOut = "Launcher/MainInterface/MainWindowRoot/Content/Header/LogoutButton";
        static constexpr const char* Language = "Launcher/MainInterface/MainWindowRoot/Content/Header/LanguageDropdown";
        static constexpr const char* Status = "Launcher/MainInterface/MainWindowRoot/Content/Card/StatusText";
        static constexpr const char* Failure = "Launcher/MainInterface/MainWindowRoot/Content/Card/FailureText";
        static constexpr const char* InstalledVersion = "Launcher/MainInterface/MainWindowRoot/Content/Card/InstalledVersionText";
        static constexpr const char* Install = "Launcher/MainInterface/MainWindowRoot/Content/Card/InstallButton";
        static constexpr const char* Update = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdateButton";
        static constexpr const char* Launch = "Launcher/MainInterface/MainWindowRoot/Content/Card/LaunchButton";
        static constexpr const char* Uninstall = "Launcher/MainInterface/MainWindowRoot/Content/Card/UninstallButton";
        static constexpr const char* CheckAgain = "Launcher/MainInterface/MainWindowRoot/Content/Card/CheckButton";
        static constexpr const char* PackagePanel = "Launcher/MainInterface/MainWindowRoot/Content/Card/PackagePanel";
        static constexpr const char* UpdateProgress = "Launcher/MainInterface/MainWindowRoot/Content/Card/UpdatePanel";
        static constexpr const char* FirstEdition = "Launcher/MainInterface/MainWindowRoot/Content/Editions/FirstEdition";
        static constexpr const char* SecondEdition = "Launcher/MainInterface/MainWindowRoot/Content/Editions/SecondEdition";
    };

    // The language drop-downs' entries, in the language table's order, each in its own language.
    static const std::vector<std::string>& LanguageNames();

    // Builds the scene into the loaded scene from the settings (all objects wake together, after
    // every reference is set).
    static void Build(const launchercore::DeploymentConfig& config);
    // Moves the player's data folder (the editions are installed beside it) and keeps the
    // resources where they were. Creates the folder.
    static void MoveDataFolder(const std::filesystem::path& folder);
    // Registers the scene under SceneName, built from the process's deployment settings, and
    // asks for it to load at the next frame (a second call loads it afresh, as a restart would).
    static void Load();
};

}  // namespace launcher
