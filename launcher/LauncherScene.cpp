/*
 * Builds the launcher's window as a tree of objects in code and wires its components to each
 * other. Load registers the scene and loads it, which runs Build with the current deployment
 * settings. Build keeps the root inactive while it creates the self-update panel, the main window
 * and the sign-in panel, and activates it once their references are set. The small helpers at the
 * top make single widgets, and the Build functions place them by fixed coordinates inside their
 * parent. Later siblings draw over earlier ones, so the order of creation matters throughout.
 */
#include "launcher/LauncherScene.h"

#include <cmath>

#include "engine/Application.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/AppController.h"
#include "launchercore/app/BusyIndicator.h"
#include "launchercore/app/CompressionSelfTest.h"
#include "launchercore/app/EditionController.h"
#include "launchercore/app/EditionTexts.h"
#include "launchercore/app/LanguageDebugOverlay.h"
#include "launchercore/app/LoginPanel.h"
#include "launchercore/app/MainWindow.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/app/RoundedImage.h"
#include "launchercore/app/SelfUpdatePanel.h"
#include "launchercore/app/TintedButton.h"
#include "launchercore/app/VersionLabel.h"
#include "launchercore/app/WindowSizer.h"
#include "launchercore/foundation/DeploymentConfig.h"
#include "launchercore/foundation/LocalizedText.h"

namespace launcher {

using namespace engine;
using namespace launchercore;

namespace {

using Scene_ = LauncherScene;

constexpr Color PrimaryText{1, 1, 1, 0.87f};
constexpr Color SecondaryText{1, 1, 1, 0.6f};

Ref<GameObject> Panel(Ref<GameObject> parent, const char* name, Rect rect) { return Widgets::CreatePanel(parent, name, rect); }

// A rounded shape: a uniform radius, or a pill when the radius is 0.
Ref<RoundedImage> Rounded(Ref<GameObject> object, unsigned color, float radius, float alpha = 1) {
    auto image = object->AddComponent<RoundedImage>();
    image->SetColor(Color::Rgb(color, alpha));
    if (radius > 0)
        image->SetModifierType<UniformCornerModifier>()->SetRadius(radius);
    else
        image->SetModifierType<PillCornerModifier>();
    return image;
}

// Creates a new panel to carry the shape; the overload above adds the shape to an object that
// exists already.
Ref<RoundedImage> Rounded(Ref<GameObject> parent, const char* name, Rect rect, unsigned color, float radius) {
    return Rounded(Panel(parent, name, rect), color, radius);
}

// A text showing a localization key's text (again after every language switch).
Ref<Text> Localized(Ref<GameObject> parent, const char* name, const char* key, Rect rect, float size,
                    TextAlignment alignment = TextAlignment::Left, Color color = PrimaryText) {
    // Created empty, because the LocalizedText component supplies the words from the key. With
    // wrapping off the text stays on one line, so the rectangle has to be wide enough for the
    // longest translation.
    auto text = Widgets::CreateText(parent, name, "", rect, size, alignment);
    text->SetColor(color);
    text->SetWrapping(false);
    text->GetGameObject()->AddComponent<LocalizedText>(key);
    return text;
}

// The height of two lines of text at the size (DejaVu Sans: lines 1.17 em apart).
float TwoLines(float size) { return std::ceil(size * 2.4f); }

// For text without a localization key: fixed names, or lines that start empty and are written by a
// component at run time. Callers that need several lines switch wrapping back on afterwards.
Ref<Text> Plain(Ref<GameObject> parent, const char* name, std::string value, Rect rect, float size,
                TextAlignment alignment = TextAlignment::Left, Color color = PrimaryText) {
    auto text = Widgets::CreateText(parent, name, std::move(value), rect, size, alignment);
    text->SetColor(color);
    text->SetWrapping(false);
    return text;
}

// A rounded button whose label (a localization key) follows its state colour. Primary buttons
// are drawn in the accent colour; the others in a quiet grey; flat ones only as text.
enum class Look { Primary, Quiet, Flat };

Ref<TintedButton> ActionButton(Ref<GameObject> parent, const char* name, const char* key, Rect rect, Look look,
                               float fontSize = 15) {
    auto object = Panel(parent, name, rect);
    // A flat button gets a background too, with alpha 0, so that every look has a target graphic
    // and the code below needs no special case.
    auto background = Rounded(object, look == Look::Primary ? Scene_::Accent : Scene_::Secondary, 8,
                              look == Look::Flat ? 0.0f : 1.0f);
    auto label = Localized(object, "Label", key, {0, 0, rect.width, rect.height}, fontSize, TextAlignment::Center,
                           look == Look::Flat ? Color::Rgb(Scene_::Accent) : Color{1, 1, 1, 0.95f});
    auto button = object->AddComponent<TintedButton>();
    button->SetTargetGraphic(background);
    button->TintTarget = label;
    // One set of state colours serves all three looks: the channels lie above 1 when highlighted,
    // below 1 when pressed, and a disabled button also drops to half alpha.
    ColorBlock colors;
    colors.highlightedColor = {1.15f, 1.15f, 1.15f, 1};
    colors.pressedColor = {0.8f, 0.8f, 0.8f, 1};
    colors.selectedColor = {1, 1, 1, 1};
    colors.disabledColor = {0.6f, 0.6f, 0.6f, 0.5f};
    button->SetColors(colors);
    return button;
}

// A pill-shaped progress bar with its fill and, below it, room for two lines of text (a message
// with a long path wraps, and what does not fit in two lines ends in an ellipsis).
Ref<ProgressBar> Bar(Ref<GameObject> parent, const char* name, Rect rect, float labelSize) {
    // The radius 0 selects the pill shape, for the track and for the fill inside it.
    auto track = Rounded(parent, name, {rect.x, rect.y, rect.width, rect.height}, Scene_::Track, 0);
    auto trackObject = track->GetGameObject();
    auto fill = Rounded(trackObject, "Fill", {0, 0, rect.width, rect.height}, Scene_::Accent, 0);
    // With the pivot on its left edge the fill keeps its starting point there while its extent
    // changes.
    fill->GetGameObject()->Transform().SetPivot({0, 0.5f});
    auto bar = trackObject->AddComponent<ProgressBar>();
    bar->SetFill(fill->GetGameObject());
    // The label is a child of the parent and not of the track, so hiding the track alone would
    // leave the text standing. Callers that hide a bar therefore put it in a panel of its own and
    // hide that.
    auto label = Plain(parent, (std::string(name) + "Label").c_str(), "",
                       {rect.x, rect.YMax() + 6, rect.width, TwoLines(labelSize)}, labelSize, TextAlignment::TopLeft,
                       SecondaryText);
    label->SetWrapping(true);
    bar->SetLabel(label);
    // The fill was created at the full width, so the bar is refreshed at 0 to start out empty.
    bar->Value = 0;
    bar->Refresh();
    return bar;
}

// A wait of unknown length: a short pill glides along a thin track.
Ref<GameObject> Busy(Ref<GameObject> parent, const char* name, Rect rect) {
    auto busy = Panel(parent, name, rect);
    Rounded(busy, Scene_::Track, 0);
    // The moving pill takes 30 percent of the track, rounded to whole units: 48 for the track of
    // 160 on the sign-in overlay.
    auto pulse = Rounded(busy, "Pulse", {0, 0, std::round(rect.width * 0.3f), rect.height}, Scene_::Accent, 0);
    busy->AddComponent<BusyIndicator>()->Pulse = pulse->GetGameObject();
    return busy;
}

// Looks at direct children only and returns the first with that name, or an empty reference when
// there is none.
Ref<GameObject> Child(const Ref<GameObject>& object, const char* name) {
    for (const auto& child : object->Children())
        if (child->Name() == name) return child;
    return {};
}

// The toolkit's field-like widgets draw a plain rectangle; the launcher draws a rounded frame
// just before the widget (a sibling, so the widget's texts lie on top) and clears the widget's own.
template <class Make>
auto Framed(Ref<GameObject> parent, const std::string& name, Rect rect, unsigned color, Make make) {
    Rounded(parent, (name + "Frame").c_str(), rect, color, 8);
    auto widget = make(parent, name, rect);
    // The widget's Image stays on its object and merely turns transparent, so the frame behind it
    // shows through. Whatever the callback makes must carry an Image on its own object.
    widget->GetGameObject()->template GetComponent<Image>()->SetColor({0, 0, 0, 0});
    return widget;
}

Ref<InputField> Field(Ref<GameObject> parent, const char* name, Rect rect) {
    return Framed(parent, name, rect, Scene_::Track,
                  [](auto p, auto n, Rect r) { return Widgets::CreateInputField(p, n, "", r); });
}

Ref<Dropdown> LanguageDropdown(Ref<GameObject> parent, Rect rect) {
    auto dropdown = Framed(parent, "LanguageDropdown", rect, Scene_::Secondary, [](auto p, auto n, Rect r) {
        return Widgets::CreateDropdown(p, n, LauncherScene::LanguageNames(), r);
    });
    // The sign that the field opens a list; a long caption ends before it.
    Plain(dropdown->GetGameObject(), "Arrow", "\u25BE", {rect.width - 26, 0, 18, rect.height}, 14, TextAlignment::Center,
          SecondaryText);
    // The arrow begins 26 units from the right edge; the margin of 30 ends the caption 4 units
    // before it.
    dropdown->CaptionText()->GetGameObject()->Transform().Stretch(8, 0, 30, 0);
    return dropdown;
}

// Shows a caption only while the text it names is not empty (the installed version's caption
// when nothing is installed would name nothing).
class CaptionOfText : public Component {
public:
    Ref<Text> Source;
    Ref<GameObject> Caption;

protected:
    // Compares on each update and calls SetActive only when the state has to change. Without a
    // source the caption is hidden; without a caption nothing happens.
    void Update() override {
        bool shown = Source && !Source->GetText().empty();
        if (Caption && Caption->ActiveSelf() != shown) Caption->SetActive(shown);
    }
};

// ---------------------------------------------------------------------------------------------

Ref<SelfUpdatePanel> BuildSelfUpdate(Ref<GameObject> root, const DeploymentConfig& config) {
    // This outer object stays active and carries the updater, while the visible panel is a child
    // that starts hidden. The updater can thus run before anything is shown.
    auto object = GameObject::Create("SelfUpdate", root);
    const Rect card = Scene_::UpdateCard;
    auto panel = Panel(object, "UpdatePanel", card);
    Rounded(panel, Scene_::CardColor, Scene_::CardRadius);
    panel->SetActive(false);
    Plain(panel, "Title", "Corvessa", {32, 24, card.width - 64, 36}, 26);
    // The panel writes its status line itself.
    auto status = Plain(panel, "StatusText", "", {32, 76, card.width - 64, 26}, 16);
    // The bar and the busy pill below share one rectangle, since they are alternatives: one for
    // progress that can be measured, the other for a wait of unknown length.
    auto bar = Bar(panel, "ProgressBar", {32, 116, card.width - 64, 10}, 14);
    auto busy = Busy(panel, "BusyIndicator", {32, 116, card.width - 64, 10});
    auto version = Plain(panel, "VersionLabel", "", {32, 180, card.width - 64, 20}, 13, TextAlignment::Left, SecondaryText);
    version->GetGameObject()->AddComponent<VersionLabel>();

    auto updater = object->AddComponent<SelfUpdatePanel>();
    updater->VersionUrl = config.LauncherVersionUrl;
    updater->InstallerUrl = config.LauncherInstallerUrl;
    updater->InstallerFileName = config.LauncherInstallerFileName;
    updater->InstallerPublicKey = config.LauncherInstallerPublicKey;
    updater->Panel = panel;
    updater->DownloadBar = bar;
    updater->BusyIndicator = busy;
    updater->StatusText = status;
    return updater;
}

// Copies one edition's settings into a new controller. The parent is inactive during the build, so
// the controller has its name and addresses before it wakes.
Ref<EditionController> BuildEdition(Ref<GameObject> parent, const char* name, const DeploymentConfig::Edition& settings) {
    auto edition = GameObject::Create(name, parent)->AddComponent<EditionController>();
    edition->EditionName = settings.Name;
    edition->PatchListUrl = settings.PatchListUrl;
    edition->PatchBaseUrl = settings.PatchBaseUrl;
    edition->PackageBaseUrl = settings.PackageBaseUrl;
    edition->ExecutableName = settings.ExecutableName;
    return edition;
}

std::string Title(const DeploymentConfig::Edition& edition) { return "Corvessa " + edition.Name; }

// The tab: a flat toggle with the edition's name; its first highlight is the accent line under
// it, its second the edition's title on the card.
Ref<Toggle> Tab(Ref<GameObject> header, const char* name, const std::string& title, Rect rect, Ref<ToggleGroup> group,
                Ref<GameObject>& highlight) {
    auto object = Panel(header, name, rect);
    auto background = object->AddComponent<Image>();
    background->SetColor({0, 0, 0, 0});
    auto toggle = object->AddComponent<Toggle>();
    toggle->SetTargetGraphic(background);
    toggle->SetGroup(group);
    // The label leaves the lowest 6 units free for the accent line: in a tab 56 high it ends at 50
    // and the line runs from 53 to 56.
    Plain(object, "Label", title, {0, 0, rect.width, rect.height - 6}, 16, TextAlignment::Center);
    auto line = Widgets::CreateImage(object, "Highlight", {16, rect.height - 3, rect.width - 32, 3}, Color::Rgb(Scene_::Accent));
    // Handed back through the reference parameter, because the toggle is the return value and the
    // window needs both.
    highlight = line->GetGameObject();
    return toggle;
}

Ref<MainWindow> BuildMainWindow(Ref<GameObject> mainInterface, const DeploymentConfig& config) {
    auto rootObject = GameObject::Create("MainWindowRoot", mainInterface);
    auto content = GameObject::Create("Content", rootObject);
    // The MainWindow component sits on the parent, so hiding the content does not stop it from
    // running and showing the content later.
    content->SetActive(false);
    Widgets::CreateImage(content, "Backdrop", {0, 0, Scene_::ReferenceSize.x, Scene_::ReferenceSize.y}, Color::Rgb(Scene_::Backdrop));
    auto window = rootObject->AddComponent<MainWindow>();
    window->Content = content;

    // Header: the two tabs at the left; links, language and sign-out at the right.
    auto header = Panel(content, "Header", {0, 0, Scene_::ReferenceSize.x, 64});
    header->AddComponent<Image>()->SetColor(Color::Rgb(Scene_::BarColor));
    // Both tabs join this group, so choosing one releases the other.
    auto group = header->AddComponent<ToggleGroup>();
    Ref<GameObject> firstLine, secondLine;
    window->FirstTab = Tab(header, "FirstTab", Title(config.FirstEdition), {16, 8, 184, 56}, group, firstLine);
    window->SecondTab = Tab(header, "SecondTab", Title(config.SecondEdition), {204, 8, 184, 56}, group, secondLine);
    window->FirstTabHighlight = firstLine;
    window->SecondTabHighlight = secondLine;
    // The row is placed by hand: the links end at 628, the language list spans 636 to 784 and the
    // sign-out button 792 to 944. Widening one item means moving those to its right.
    window->FirstLinkButton = ActionButton(header, "FirstLinkButton", "scene.main.firstLink", {400, 14, 112, 36}, Look::Flat, 14);
    window->SecondLinkButton = ActionButton(header, "SecondLinkButton", "scene.main.secondLink", {516, 14, 112, 36}, Look::Flat, 14);
    window->LanguageDropdown = LanguageDropdown(header, {636, 14, 148, 36});
    window->LogoutButton = ActionButton(header, "LogoutButton", "scene.main.signOut", {792, 14, 152, 36}, Look::Quiet, 14);

    // The card of the shown edition.
    const Rect c = Scene_::EditionCard;
    auto card = Panel(content, "Card", c);
    Rounded(card, Scene_::CardColor, Scene_::CardRadius);
    // The card's width less a margin of 40 on either side.
    const float inner = c.width - 80;
    // Both titles lie in the same place, so one of them has to be hidden at any time. Their width
    // ends at c.width - 240, exactly where the column with the installed version begins.
    window->FirstTabHighlight2 = Plain(card, "FirstTitle", Title(config.FirstEdition), {40, 36, inner - 200, 40}, 28)->GetGameObject();
    window->SecondTabHighlight2 = Plain(card, "SecondTitle", Title(config.SecondEdition), {40, 36, inner - 200, 40}, 28)->GetGameObject();
    auto caption = Localized(card, "VersionCaption", "scene.main.installedVersion", {c.width - 240, 36, 200, 18}, 13,
                             TextAlignment::Right, SecondaryText);
    window->InstalledVersionText = Plain(card, "InstalledVersionText", "", {c.width - 240, 56, 200, 24}, 18, TextAlignment::Right);
    // The follower sits on the card and not on the caption it hides: on an inactive object it
    // would get no updates and could not show the caption again.
    auto follower = card->AddComponent<CaptionOfText>();
    follower->Source = window->InstalledVersionText;
    follower->Caption = caption->GetGameObject();
    // Two lines at size 18 need 44 units (43.2 rounded up), so the status runs from 98 to 142 and
    // stays clear of the progress area at 152.
    window->StatusText = Plain(card, "StatusText", "", {40, 98, inner, TwoLines(18)}, 18, TextAlignment::TopLeft, SecondaryText);
    window->StatusText->SetWrapping(true);
    // In the status line's place: a failure is the card's one message.
    auto failure = Plain(card, "FailureText", "", {40, 98, inner, 64}, 15, TextAlignment::TopLeft, Color::Rgb(Scene_::ErrorColor));
    failure->SetWrapping(true);
    failure->GetGameObject()->SetActive(false);
    window->FailureText = failure;

    window->BusyIndicator = Busy(card, "BusyIndicator", {40, 152, inner, 6});

    // The busy pill and the two progress panels all start at y 152 and would cover each other, so
    // they have to take turns.
    auto package = Panel(card, "PackagePanel", {40, 152, inner, 60});
    window->PackageBar = Bar(package, "PackageBar", {0, 0, inner, 12}, 14);
    package->SetActive(false);
    window->PackagePanel = package;

    // The height of 130 holds both bars with their labels. The overall label runs from 18 to 52,
    // the step bar from 64 to 72 and its label from 78 to 110.
    auto update = Panel(card, "UpdatePanel", {40, 152, inner, 130});
    window->UpdateOverallBar = Bar(update, "UpdateOverallBar", {0, 0, inner, 12}, 14);
    window->UpdateStepBar = Bar(update, "UpdateStepBar", {0, 64, inner, 8}, 13);
    update->SetActive(false);
    window->UpdatePanel = update;

    // Update and Play may be offered side by side (MainWindow::ButtonGap apart), Uninstall beside
    // them; Check again lies beside Play.
    const Rect primary{40, c.height - 96, 216, 52}, secondary{c.width - 40 - 176, c.height - 96, 176, 52};
    // The second place on the left starts one ButtonGap after the primary button's right edge at
    // 256. Using the window's own constant keeps this layout in step with it.
    const Rect besidePrimary{primary.XMax() + MainWindow::ButtonGap, primary.y, primary.width, primary.height};
    // Install, Update and Launch are all created in the primary place, so two of them can be shown
    // together only after one has been moved. The keys are passed as bare pointers and must
    // therefore be null-terminated.
    window->InstallButton = ActionButton(card, "InstallButton", MainWindow::InstallKey.data(), primary, Look::Primary, 17);
    window->UpdateButton = ActionButton(card, "UpdateButton", MainWindow::UpdateKey.data(), primary, Look::Primary, 17);
    window->LaunchButton = ActionButton(card, "LaunchButton", "scene.main.launch", primary, Look::Primary, 17);
    window->UninstallButton = ActionButton(card, "UninstallButton", "scene.main.uninstall", secondary, Look::Quiet, 15);
    window->CheckButton = ActionButton(card, "CheckButton", EditionTexts::CheckAgain.data(), besidePrimary, Look::Quiet, 15);
    // No action is offered until the window shows the buttons that suit the edition's state.
    for (Ref<Button> button :
         {window->InstallButton, window->UpdateButton, window->LaunchButton, window->UninstallButton, window->CheckButton})
        button->GetGameObject()->SetActive(false);

    auto version = Plain(content, "VersionLabel", "", {Scene_::ReferenceSize.x - 264, Scene_::ReferenceSize.y - 40, 240, 20}, 13,
                         TextAlignment::Right, SecondaryText);
    version->GetGameObject()->AddComponent<VersionLabel>();

    // The controllers sit under Content, so they start only once Init has shown it.
    auto editions = GameObject::Create("Editions", content);
    // Each controller pairs with the tab of the same position, and both take their data from the
    // same entry of the settings, so the title and the addresses belong together.
    window->FirstTabController = BuildEdition(editions, "FirstEdition", config.FirstEdition);
    window->SecondTabController = BuildEdition(editions, "SecondEdition", config.SecondEdition);
    return window;
}

Ref<LoginPanel> BuildLoginPanel(Ref<GameObject> mainInterface, Ref<AppController> app) {
    auto object = GameObject::Create("LoginPanel", mainInterface);
    auto panel = object->AddComponent<LoginPanel>();
    // Panel is the whole sign-in object, Form only the card's part of it. The busy overlay is a
    // sibling of the form, so hiding one does not hide the other.
    panel->Panel = object;

    auto form = GameObject::Create("Form", object);
    form->SetActive(false);
    panel->Form = form;
    const Rect c = Scene_::SignInCard;
    auto card = Panel(form, "Card", c);
    Rounded(card, Scene_::CardColor, Scene_::CardRadius);
    const float w = c.width - 64;
    Plain(card, "Title", "Corvessa", {32, 28, w, 40}, 30);
    Localized(card, "Subtitle", "login.title", {32, 72, w, 22}, 15, TextAlignment::Left, SecondaryText);

    Localized(card, "EmailLabel", "login.email", {32, 112, w, 18}, 13, TextAlignment::Left, SecondaryText);
    panel->EmailField = Field(card, "EmailField", {32, 134, w, 42});
    Localized(card, "PasswordLabel", "login.password", {32, 190, w, 18}, 13, TextAlignment::Left, SecondaryText);
    panel->PasswordField = Field(card, "PasswordField", {32, 212, w, 42});
    // The toggle is created with an empty label, and the localized text is then attached to the
    // child the toolkit names "Label". The lookup depends on that name.
    auto mask = Widgets::CreateToggle(card, "MaskToggle", "", {32, 264, w, 28});
    Child(mask->GetGameObject(), "Label")->AddComponent<LocalizedText>("login.mask");
    panel->MaskToggle = mask;

    // Room for three lines: the longest sign-in errors need them.
    const Rect errorRow{32, 298, w, 52};
    auto error = Plain(card, "ErrorText", "", errorRow, 14, TextAlignment::TopLeft, Color::Rgb(Scene_::ErrorColor));
    error->SetWrapping(true);
    // The panel receives the LocalizedText component instead of the plain text, so an error can be
    // given as a key. It has no key yet, and the line starts blank.
    panel->ErrorText = error->GetGameObject()->AddComponent<LocalizedText>();

    panel->SignInButton = ActionButton(card, "SignInButton", "login.signin", {32, 358, w, 48}, Look::Primary, 17);
    panel->LinkButton = ActionButton(card, "LinkButton", "login.website", {32, 414, w, 32}, Look::Flat, 14);
    panel->LanguageDropdown = LanguageDropdown(card, {32, 470, 128, 36});
    // The button lies on the sign-in card but belongs to the AppController, which is why this
    // function takes the controller. Starting at 168 with width w - 136, it ends at 32 + w, flush
    // with the fields above.
    app->LinkButton = ActionButton(card, "ContactButton", "login.contact", {168, 470, w - 136, 36}, Look::Quiet, 14);

    // Last child: while a sign-in runs it covers the form and takes its clicks.
    auto overlay = GameObject::Create("BusyOverlay", object);
    overlay->AddComponent<Image>()->SetColor(Color::Rgb(Scene_::Backdrop, 0.8f));
    // Its text stands where the error would, clear of the form's texts below the overlay.
    Localized(overlay, "Text", "login.signingin", {0, c.y + errorRow.y, Scene_::ReferenceSize.x, errorRow.height}, 18,
              TextAlignment::Center);
    // Below the text, clear of the sign-in button.
    Busy(overlay, "BusyIndicator", {(Scene_::ReferenceSize.x - 160) / 2, c.y + errorRow.YMax() - 7, 160, 6});
    // The overlay stays active and is hidden through its group: alpha 0 makes it and its children
    // invisible, and the two flags let clicks reach the form underneath. Whoever shows it has to
    // turn on the blocking of raycasts as well as the alpha, or the form stays clickable.
    auto group = overlay->AddComponent<CanvasGroup>();
    group->SetAlpha(0);
    group->SetBlocksRaycasts(false);
    group->SetInteractable(false);
    panel->BusyOverlay = group;
    return panel;
}

}  // namespace

// Both language lists take their entries from here in this order, so reordering the names changes
// which language a selected index stands for. Each language is written in its own spelling, and
// the list is built once, on the first call.
const std::vector<std::string>& LauncherScene::LanguageNames() {
    static const std::vector<std::string> names = {"English", "Čeština", "Español", "Slovenčina", "Italiano",
                                                   "Polski",  "Deutsch", "Русский", "Magyar"};
    return names;
}

void LauncherScene::Build(const DeploymentConfig& config) {
    auto canvas = Widgets::CreateCanvas("Launcher", ReferenceSize);
    auto root = canvas->GetGameObject();
    // Nothing wakes before every reference is set.
    root->SetActive(false);
    root->AddComponent<WindowSizer>();

    auto updater = BuildSelfUpdate(root, config);
    auto mainInterface = GameObject::Create("MainInterface", root);
    // The interface has its own switch: it stays inactive when the root is activated at the end,
    // and the updater gets the reference to it. Its components therefore do not wake together with
    // the self-update panel.
    mainInterface->SetActive(false);
    updater->MainInterface = mainInterface;

    auto app = mainInterface->AddComponent<AppController>();
    // An empty setting keeps the value the controller already has.
    if (!config.ContactLinkArgument.empty()) app->LinkArgument = config.ContactLinkArgument;
    // Created before the window and the sign-in panel, so that it lies behind both.
    auto backdrop = Widgets::CreateImage(mainInterface, "SignInBackdrop", {0, 0, ReferenceSize.x, ReferenceSize.y},
                                         Color::Rgb(Backdrop));
    app->SignInScreenObject = backdrop->GetGameObject();
    auto window = BuildMainWindow(mainInterface, config);
    auto panel = BuildLoginPanel(mainInterface, app);
    // The panel, the window and the controller refer to each other, so these links can be set only
    // after all three exist.
    app->SignInPanel = panel;
    window->SignInPanel = panel;
    panel->Window = window;

    // Without the setting these objects are not created at all. They hang under the root and not
    // under the main interface, so they work while that is still hidden, and as the last children
    // they draw on top.
    if (config.DebugTools) {
        auto debug = GameObject::Create("Debug", root);
        debug->AddComponent<LanguageDebugOverlay>();
        auto selfTest = Widgets::CreateText(debug, "SelfTest", "", {20, ReferenceSize.y - 140, ReferenceSize.x - 40, 100}, 12);
        selfTest->GetGameObject()->AddComponent<CompressionSelfTest>();
    }
    // Activating the root comes last: it wakes the components on active objects, which may use
    // their references at once. Those under the hidden interface, content and form wait for their
    // own parent.
    root->SetActive(true);
}

void LauncherScene::MoveDataFolder(const std::filesystem::path& folder) {
    // Stores the current resource root explicitly before the data path changes, so the resources
    // stay where they are even if the root would otherwise follow the data path.
    engine::Resources::SetRoot(engine::Resources::Root());
    // Throws when the folder cannot be created, and the data path then keeps its old value.
    std::filesystem::create_directories(folder);
    // Made absolute so that a later change of the working directory does not move the data.
    engine::Application::SetDataPath(std::filesystem::absolute(folder));
}

void LauncherScene::Load() {
    // The settings are read when the scene is built, not when it is registered, so they have to be
    // in place before the scene loads. Registration comes first because LoadScene knows the scene
    // by its name only.
    engine::Scene::RegisterScene(SceneName, [] { Build(DeploymentConfig::Current()); });
    engine::Scene::LoadScene(SceneName);
}

}  // namespace launcher
