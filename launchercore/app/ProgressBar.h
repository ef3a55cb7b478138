#pragma once
// A progress bar: scales its fill object horizontally to Value / Maximum + Base (clamped to
// 0..1) and shows a percent or a given text in its optional label.
#include <string>

#include "engine/Component.h"
#include "engine/ui/Text.h"

namespace launchercore {

class ProgressBar : public engine::Component {
public:
    float Value = 0;
    float Maximum = 1;
    float Base = 0;
    float StepSize = 0.1f;

    // The fill (required; its pivot should lie on its left edge) and the label (optional). The
    // fill scale starts as the fill's local scale.
    void SetFill(engine::Ref<engine::GameObject> fill);
    engine::Ref<engine::GameObject> Fill() const { return fill_; }
    void SetLabel(engine::Ref<engine::Text> label) { label_ = std::move(label); }
    engine::Ref<engine::Text> Label() const { return label_; }
    engine::Vector3 FillScale() const { return fillScale_; }

    // Writes the fill scale: x from the values, y and z kept; (0, 0, 1) when Maximum is 0, and y
    // and z back as they were once Maximum is not 0 again.
    // Throws InvalidOperationError without a fill.
    void Refresh();
    void Step();
    // The label shows floor(Value / Maximum x 100) as a percent in the current language (Base not
    // included); empty when Maximum is 0 or the percent is not a finite whole number.
    void ShowPercent();
    void SetText(std::string text);
    void Reset();
    void ResetValues();

private:
    engine::RectTransform& FillTransform() const;

    engine::Ref<engine::GameObject> fill_;
    engine::Ref<engine::Text> label_;
    engine::Vector3 fillScale_{1, 1, 1};
    engine::Vector3 shownScale_{1, 1, 1};  // the fill scale before a zero maximum hid it
    bool hidden_ = false;
};

}  // namespace launchercore
