#pragma once

// The check box "Crop black borders (720×432 of 720×576)" of "Other sizes" and "Bitrate for a file
// size". It asks the measuring worker for the file's black borders as the dialog opens, and stays
// hidden until the answer finds some: without a file, for a file without borders, and when the
// borders cannot be found there is nothing to choose, and the dialog looks as it always did. It
// starts unchecked, so that the answers start as the window's; checked, the dialog sizes the
// cropped picture.

#include <QCheckBox>
#include <optional>
#include <string>

#include "measure_client/measure_result.h"
#include "ui/dialogs.h"
#include "ui/measure_runner.h"

namespace framefit {

// "Crop black borders (720×432 of 720×576)": the crop's size of the stored frame's.
QString BorderChoiceText(const BorderResult& borders);

// Whether the borders leave out anything of the frame.
bool HasBorders(const BorderResult& borders);

class BorderChoice;

// The crop while the box is shown and checked, with the stored frame it is of; nullopt otherwise.
std::optional<ChosenCrop> CheckedCrop(const BorderChoice& choice);

class BorderChoice final : public QCheckBox {
 public:
  // Asks runner for the borders of path at once; with path "" or without a runner it asks nothing.
  BorderChoice(MeasureRunner* runner, const std::string& path, QWidget* parent);
  ~BorderChoice() override;  // a detection not yet answered is cancelled

  // The crop while the box is shown and checked; nullopt otherwise.
  std::optional<CropRect> Crop() const;
  // The borders found, once the worker has answered with some.
  const std::optional<BorderResult>& Borders() const { return Found; }

 private:
  std::optional<BorderResult> Found;
  MeasureRunner::Cancel Asking;
};

}  // namespace framefit
