/*
 * Composes a fixed update screen from engine widgets, with set texts and a constant bar value in
 * place of live state. Build makes the canvas, then the card and its contents, then the drop-down
 * and version label directly on the canvas. The layout constants are in canvas coordinates, so
 * whatever is parented to the card is first shifted into the card's own space.
 */
#include "launcher/PreviewScreen.h"

#include "engine/Scene.h"
#include "engine/ui/Widgets.h"
#include "launchercore/app/CompressionSelfTest.h"
#include "launchercore/app/LanguageDebugOverlay.h"
#include "launchercore/app/ProgressBar.h"
#include "launchercore/app/RoundedImage.h"
#include "launchercore/app/TintedButton.h"
#include "launchercore/app/VersionLabel.h"
#include "launchercore/app/WindowSizer.h"

namespace launcher::preview {

using namespace engine;
using namespace launchercore;

namespace {

// Returns the image rather than its object, so that the caller can go on to choose a corner
// modifier; none is set here.
Ref<RoundedImage> Rounded(Ref<GameObject> parent, const char* name, Rect rect, unsigned color) {
    auto object = Widgets::CreatePanel(parent, name, rect);
    auto image = object->AddComponent<RoundedImage>();
    image->SetColor(Color::Rgb(color));
    return image;
}

}  // namespace

void Build(bool debugTools) {
    auto canvas = Widgets::CreateCanvas("Launcher", ReferenceSize);
    auto root = canvas->GetGameObject();
    root->AddComponent<WindowSizer>();
    Widgets::CreateImage(root, "Backdrop", {0, 0, ReferenceSize.x, ReferenceSize.y}, Color::Rgb(Backdrop));

    auto card = Rounded(root, "Card", Card, CardColor);
    card->SetModifierType<UniformCornerModifier>()->SetRadius(CardRadius);
    // Child rects are relative to their parent: with the card at (180, 140), Title at (220, 170)
    // becomes (40, 30) and keeps its size. Without the shift the card's position would count
    // twice.
    auto offset = [](Rect r) { return Rect{r.x - Card.x, r.y - Card.y, r.width, r.height}; };
    auto cardObject = card->GetGameObject();
    Widgets::CreateText(cardObject, "Title", "Corvessa Quenly", offset(Title), 28);
    auto status = Widgets::CreateText(cardObject, "Status", "Доступно обновление: загрузка файлов", offset(Status), 20);
    status->SetColor({1, 1, 1, 0.87f});

    auto track = Rounded(cardObject, "ProgressBar", offset(Bar), Track);
    track->SetModifierType<PillCornerModifier>();
    auto fill = Rounded(track->GetGameObject(), "Fill", {0, 0, Bar.width, Bar.height}, Accent);
    fill->SetModifierType<PillCornerModifier>();
    // With the pivot in the middle of the left edge, a fill that gets narrower keeps its left end
    // at the start of the track.
    fill->GetGameObject()->Transform().SetPivot({0, 0.5f});
    auto bar = track->GetGameObject()->AddComponent<ProgressBar>();
    bar->SetFill(fill->GetGameObject());
    bar->SetLabel(Widgets::CreateText(cardObject, "Percent", "", offset(Percent), 16, TextAlignment::Right));
    // Refresh and ShowPercent come last, once the fill, the label and the value are all in place.
    bar->Value = BarValue;
    bar->Refresh();
    bar->ShowPercent();

    auto button = Rounded(cardObject, "UpdateButton", offset(Button), Accent);
    button->SetModifierType<UniformCornerModifier>()->SetRadius(8);
    auto label = Widgets::CreateText(button->GetGameObject(), "Label", "Обновить", {0, 0, Button.width, Button.height}, 18,
                                     TextAlignment::Center);
    auto tinted = button->GetGameObject()->AddComponent<TintedButton>();
    tinted->TintTarget = label;
    ColorBlock colors;
    colors.highlightedColor = {1.15f, 1.15f, 1.15f, 1};
    colors.pressedColor = {0.8f, 0.8f, 0.8f, 1};
    tinted->SetColors(colors);

    // Parented to the canvas, so these two rects need no offset.
    Widgets::CreateDropdown(root, "Language", {"English", "Deutsch", "Русский", "Čeština", "Magyar"}, Language);
    auto version = Widgets::CreateText(root, "Version", "", Version, 14, TextAlignment::Right);
    version->SetColor({1, 1, 1, 0.6f});
    version->GetGameObject()->AddComponent<VersionLabel>();

    if (debugTools) {
        auto debug = GameObject::Create("Debug", root);
        debug->AddComponent<LanguageDebugOverlay>();
        auto selfTest = Widgets::CreateText(debug, "SelfTest", "", {20, 560, 920, 100}, 12);
        selfTest->GetGameObject()->AddComponent<CompressionSelfTest>();
    }
}

}  // namespace launcher::preview
