/*
 * Turns a value, a maximum and a base into the horizontal scale of a fill object. Changed values
 * show only after Refresh, and the label is written separately by ShowPercent or SetText.
 */
#include "launchercore/app/ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "launchercore/foundation/Errors.h"
#include "launchercore/foundation/LocalizableText.h"

namespace launchercore {

void ProgressBar::SetFill(engine::Ref<engine::GameObject> fill) {
    fill_ = std::move(fill);
    if (fill_) fillScale_ = fill_->Transform().LocalScale();
    hidden_ = false;
}

engine::RectTransform& ProgressBar::FillTransform() const {
    if (!fill_) throw InvalidOperationError("the progress bar on '" + Name() + "' has no fill");
    return fill_->Transform();
}

void ProgressBar::Refresh() {
    auto& fill = FillTransform();
    if (Maximum == 0) {
        // Saved on the first zero maximum only; a second pass would save the hidden scale and lose
        // the height.
        if (!hidden_) shownScale_ = fillScale_;
        hidden_ = true;
        fillScale_ = {0, 0, 1};
    } else {
        // A bar hidden for a zero maximum shows again with its earlier height.
        if (hidden_) fillScale_ = shownScale_;
        hidden_ = false;
        float x = Value / Maximum + Base;
        // NaN is tested first, as clamp would let it through. 30 of 120 with base 0.5 gives 0.75.
        fillScale_.x = std::isnan(x) ? 0 : std::clamp(x, 0.0f, 1.0f);
    }
    fill.SetLocalScale(fillScale_);
}

void ProgressBar::Step() {
    Value += StepSize;
    Refresh();
}

void ProgressBar::ShowPercent() {
    if (!label_) return;
    // In float arithmetic, as the bar's values are floats: 0.42 of 1 shows 42.
    float percent = Maximum == 0 ? NAN : std::floor(Value / Maximum * 100);
    // The bound keeps the cast to int64_t in range.
    bool shown = std::isfinite(percent) && std::fabs(percent) < 9.0e15f;
    label_->SetText(shown ? LocalizableText::Percent(static_cast<int64_t>(percent)).Resolve() : std::string());
}

void ProgressBar::SetText(std::string text) {
    if (label_) label_->SetText(std::move(text));
}

void ProgressBar::Reset() {
    ResetValues();
    auto& fill = FillTransform();
    fill.SetLocalScale({1, 1, 1});
    engine::Vector3 now = fill.LocalScale();
    fillScale_ = {Maximum == 0 ? 0 : Value / Maximum + Base, now.y, now.z};
    // Cleared so that Refresh keeps the new height of 1 instead of restoring the one saved before
    // hiding.
    hidden_ = false;
    Refresh();
}

void ProgressBar::ResetValues() {
    Value = 0;
    Maximum = 1;
    Base = 0;
    StepSize = 0.1f;
}

}  // namespace launchercore
