/*
 * Builds the caption of the crop check box and decides whether a detection left out any of the
 * frame. The box's life is tied to one border request: the constructor asks the runner, the answer
 * fills Found and shows the box, and the destructor flags a request still open.
 */
#include "ui/border_choice.h"

namespace framefit {

QString BorderChoiceText(const BorderResult& borders) {
  return QStringLiteral("Crop black borders (%1\u00d7%2 of %3\u00d7%4)")
      .arg(borders.Crop.Width)
      .arg(borders.Crop.Height)
      .arg(borders.StoredWidth)
      .arg(borders.StoredHeight);
}

bool HasBorders(const BorderResult& borders) {
  // For a complete detection, a crop equal to {StoredWidth, StoredHeight, 0, 0} counts as no
  // border at all.
  return borders.Stop == MeasureStop::Complete &&
         borders.Crop != CropRect{borders.StoredWidth, borders.StoredHeight, 0, 0};
}

BorderChoice::BorderChoice(MeasureRunner* runner, const std::string& path, QWidget* parent) : QCheckBox(parent) {
  setObjectName(QStringLiteral("CropBorders"));
  hide();
  if (runner == nullptr || path.empty()) return;
  Asking = runner->DetectBorders(path, this, [this](const BorderResult& borders) {
    // Once the answer is in there is nothing left to cancel, so the destructor leaves the flag
    // alone.
    Asking.reset();
    if (!HasBorders(borders)) return;
    Found = borders;
    setText(BorderChoiceText(borders));
    show();
  });
}

BorderChoice::~BorderChoice() {
  if (Asking) *Asking = true;
}

std::optional<CropRect> BorderChoice::Crop() const {
  if (!Found || !isChecked()) return std::nullopt;
  return Found->Crop;
}

std::optional<ChosenCrop> CheckedCrop(const BorderChoice& choice) {
  const std::optional<CropRect> crop = choice.Crop();
  if (!crop) return std::nullopt;
  return ChosenCrop{*crop, {choice.Borders()->StoredWidth, choice.Borders()->StoredHeight}};
}

}  // namespace framefit
